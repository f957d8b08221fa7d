#!/usr/bin/env bash
# Adds one more host to a running test network, for tests that bring their
# own peer: a namespace joined to the bridge like the others (eth0 with
# ADDR/24 and an IPv6 link-local address), with COMMAND started in it in the
# background (output to STATE/hosts/NAME/log/command.out). Prints
# "PID NAMESPACE". stop-network.sh removes the host too; remove-host.sh
# removes it earlier.
#
# Usage: add-host.sh STATE_DIR|STATE_FILE NAME ADDR -- COMMAND [ARG]...
# The command sees TEST_NETWORK_STATE and HOST_ADDR (= ADDR).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

usage="usage: add-host.sh STATE_DIR|STATE_FILE NAME ADDR -- COMMAND [ARG]..."
[ $# -ge 5 ] && [ "$4" = -- ] || die "$usage"
load_state "$1"
name=$2 addr=$3
shift 4
[[ $name =~ ^[A-Za-z][A-Za-z0-9-]{0,30}$ ]] || die "host name '$name' must be a letter then letters, digits or '-'"
[[ $addr =~ ^192\.0\.2\.([0-9]{1,3})$ ]] && [ "${BASH_REMATCH[1]}" -ge 1 ] && [ "${BASH_REMATCH[1]}" -le 254 ] ||
    die "address '$addr' must be a host in 192.0.2.0/24"
ns="$PREFIX-${name,,}"

# Parallel tests add hosts at the same time: names and addresses are taken under a lock.
exec {lock}>"$STATE/hosts.lock"
flock "$lock"
awk -v n="$name" -v a="$addr" 'toupper($1) == toupper(n) || $2 == a { found = 1 } END { exit !found }' \
    "$STATE/hosts.txt" "$STATE/added.txt" &&
    die "name '$name' or address $addr is already on the network ($(cat "$STATE/hosts.txt" "$STATE/added.txt" | awk '{ printf "%s %s; ", $1, $2 }'))"
ip netns add "$ns" || die "cannot create namespace $ns"
echo "$name $addr $ns" >>"$STATE/added.txt"
join_bridge "$HUB" "$ns" "$addr" || die "cannot join $name to the bridge"
flock -u "$lock"
exec {lock}>&-

log=$STATE/hosts/$name/log
mkdir -p "$log"
(exec ip netns exec "$ns" env TEST_NETWORK_STATE="$STATE" HOST_ADDR="$addr" "$@") \
    </dev/null >"$log/command.out" 2>&1 &
pid=$!
echo "$pid $name command" >>"$STATE/pids"
echo "$pid $ns"
