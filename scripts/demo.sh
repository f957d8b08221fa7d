#!/usr/bin/env bash
# Sets everything up, builds, and plays the typical run: the login form (and the server list
# behind its button) filling a database connection's parameters, then opening it.
# Arguments go to the demo (scripts/demo.sh --help lists them). Its exit status says whether
# the connection opened (0), did not (1), or the user cancelled (3).
#
# Unless a network, driver, database, server or user is named, a throwaway PostgreSQL server on
# 127.0.0.1 is started for the run (and stopped at the end), listed as "localhost,PORT":
# without a display in the demo's own small network, which the run plays by itself; with a
# display beside the real Windows network, and the printed instructions name it.
# CORVANE_BUILD=DIR runs the demo of an existing build instead of setting up build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${CORVANE_BUILD:-}" ]; then
  build=$CORVANE_BUILD
else
  build=$here/build
  "$here/scripts/setup.sh" "$build"
fi

display=
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && display=yes
own_server=yes
for arg in "$@"; do
  case $arg in
  --offscreen) display= ;;
  --play | --ask | --keep-settings | --pictures | --pictures=*) ;;
  --*) own_server= ;;
  esac
done

args=("$@")
work=$(mktemp -d)
state="$work/postgres.env"
cleanup() {
  [ ! -f "$state" ] || "$here/tests/db/postgres/stop-server.sh" "$state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -n "$own_server" ]; then
  if "$here/tests/db/postgres/start-server.sh" "$state"; then
    PGPORT=$(sed -n 's/^PGPORT=//p' "$state")
    CORVANE_DEMO_PASSWORD=$(sed -n 's/^PGPASSWORD=//p' "$state")
    export CORVANE_DEMO_PASSWORD
    server="localhost,$PGPORT"
    if [ -n "$display" ]; then
      # Beside the real network: the provider "Described Network" holds this machine's server.
      cat >"$work/network.txt" <<NET
# this machine's throwaway PostgreSQL server, listed beside the Windows network
domain THIS-MACHINE comment="Started by the demo"
    server \\\\$server comment="This machine's PostgreSQL (stopped when the demo ends)"
NET
      network="windows,$work/network.txt"
      (umask 077 && printf '%s\n' "$CORVANE_DEMO_PASSWORD" >"$work/password")
      echo "(The throwaway PostgreSQL server is $server, user postgres; its password is in"
      echo " $work/password, readable by you only, until the demo ends.)"
    else
      cat >"$work/network.txt" <<NET
# the demo's network: its database server is the throwaway PostgreSQL server
domain CORVANE comment="Demo domain"
    server \\\\$server comment="This machine's PostgreSQL"
    server \\\\SQLPROD comment="Production"
    server \\\\SQLTEST comment="Tests"
domain WORKGROUP
    server \\\\FILES
    server \\\\PRINTERS
NET
      network="$work/network.txt"
    fi
    args+=(--driver PGSQL --database postgres --network "$network" --pick "$server" --user postgres)
  else
    echo "(No PostgreSQL server could be started: the run goes on without a database server.)"
  fi
fi

status=0
"$build/bin/demo" "${args[@]}" || status=$?
case $status in
1)
  if [ -n "$display" ]; then
    echo "(The run went through; the connection did not open: the Outcome line above says why.)"
  else
    echo "(The run went through; the connection did not open because no database server answered."
    echo " To reach a real one, name it in a described network: --network FILE --pick SERVER"
    echo " --driver MSSQL|PGSQL --user NAME, and the password in \$CORVANE_DEMO_PASSWORD.)"
  fi
  ;;
3) echo "(You cancelled the login: nothing was stored, and no connection was opened.)" ;;
esac
exit "$status"
