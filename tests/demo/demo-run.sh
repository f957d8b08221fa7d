#!/usr/bin/env bash
# Runs scripts/demo.sh on the demo of BUILD_DIR, played by itself, and checks that the
# throwaway PostgreSQL server is in the list, picked, and connected to in both runs.
#   display:  on an X display of its own (Xvfb), the real network beside the server
#   headless: with no display, the demo's own network beside the server
#   cancel:   on an X display, a network with no server: the played user cancels, and the
#             outcome says so
# Usage: demo-run.sh display|headless|cancel BUILD_DIR PICTURES_DIR
# Exits 77 (skipped) when there is no Xvfb, no namespace or no PostgreSQL server to be had.
set -uo pipefail
mode=${1:?usage: demo-run.sh display|headless BUILD_DIR PICTURES_DIR}
build=${2:?usage: demo-run.sh display|headless BUILD_DIR PICTURES_DIR}
pictures=${3:?usage: demo-run.sh display|headless BUILD_DIR PICTURES_DIR}
here=$(cd "$(dirname "$0")/../.." && pwd)

run=(env -u WAYLAND_DISPLAY CORVANE_BUILD="$build" "$here/scripts/demo.sh" --pictures "$pictures")
case $mode in
display)
  command -v xvfb-run >/dev/null || { echo "SKIP: no xvfb-run (package xvfb)"; exit 77; }
  run=(xvfb-run -a -s "-screen 0 1024x768x24" "${run[@]}" --play)
  ;;
headless) run=(env -u DISPLAY "${run[@]}") ;;
cancel)
  command -v xvfb-run >/dev/null || { echo "SKIP: no xvfb-run (package xvfb)"; exit 77; }
  empty=$(mktemp)
  trap 'rm -f "$empty"' EXIT
  run=(xvfb-run -a -s "-screen 0 1024x768x24" "${run[@]}" --play --network "$empty")
  ;;
*) echo "usage: demo-run.sh display|headless|cancel BUILD_DIR PICTURES_DIR"; exit 2 ;;
esac
rm -rf "$pictures"
out=$("$here/tests/network/run-in-empty-netns.sh" "${run[@]}" 2>&1)
status=$?
echo "$out"
[ "$status" = 77 ] && exit 77
if [ "$mode" = cancel ]; then
  grep -q "^Outcome: the user cancelled the login; the connection was not opened\.$" <<<"$out" &&
    grep -q "^(You cancelled the login" <<<"$out" && ! grep -q "no database server answered" <<<"$out" &&
    [ "$status" = 3 ] && exit 0
  echo "FAILED: expected the outcome to say that the user cancelled, and exit status 3 (got $status)"
  exit 1
fi
if grep -q "No PostgreSQL server could be started" <<<"$out"; then
  echo "SKIP: the demo could not start its PostgreSQL server"
  exit 77
fi

failed=0
expect() {
  grep -qE "$1" <<<"$out" || { echo "FAILED: expected a line matching: $1"; failed=1; }
}
expect "^\(The throwaway PostgreSQL server|^Network: described in"
[ "$mode" = display ] && expect "^The run plays itself on the display" &&
  expect "^Network: the Windows network .* and described in "
expect "^  4\. The list \"Server List\" walked the network: [0-9]+ nodes"
expect "^  5\. The user double-clicks localhost,[0-9]+\.$"
expect "^  6\. The list closes; the server field reads \"localhost,[0-9]+\""
[ "$(grep -c '^Outcome: connected to localhost,[0-9]* as postgres\.$' <<<"$out")" = 2 ] ||
  { echo "FAILED: expected both runs to connect to the PostgreSQL server"; failed=1; }
[ "$status" = 0 ] || { echo "FAILED: the demo's exit status is $status, expected 0"; failed=1; }
for picture in 1-login 2-server-list 3-login-with-server 4-login-filled; do
  [ -s "$pictures/$picture.png" ] || { echo "FAILED: no picture $picture.png"; failed=1; }
done
exit "$failed"
