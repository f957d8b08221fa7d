#!/usr/bin/env bash
# Checks of the test network itself, run from the machine (not inside it):
#   reference   wsdd's own client finds every computer of expected-wsd.txt
#               (others may be there too: tests add hosts in parallel).
#   added-host  a host added at runtime running hostile-wsd.py is seen by
#               wsdd's client with its good devices only, and leaves nothing
#               behind when removed.
#
# Usage: check-network.sh STATE_DIR|STATE_FILE reference|added-host
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

[ $# -eq 2 ] || die "usage: check-network.sh STATE_DIR|STATE_FILE reference|added-host"
load_state "$1"

case $2 in
reference)
    found=$("$here/wsdd-discover.sh" "$STATE" 8) || exit 1
    missing=$(comm -23 "$STATE/expected-wsd.txt" <(echo "$found"))
    echo "wsdd found:"
    echo "$found"
    [ -z "$missing" ] || { echo "FAIL: not found: $missing"; exit 1; }
    echo "every expected computer was found"
    ;;
added-host)
    # The cases wsdd's own client gets through within seconds.
    name=HOSTILECHK addr=192.0.2.250
    log=$STATE/hosts/$name/log/hostile.log
    read -r pid ns < <("$here/add-host.sh" "$STATE" "$name" "$addr" -- "$here/hostile-wsd.py" \
        --interface eth0 --address "$addr" --log "$log" \
        --cases entities,deepnest,missing,longname,controlchars,badutf8,notcomputer,wrongrelates,garbage,noxaddrs,duplicate) ||
        exit 1
    trap '"$here/remove-host.sh" "$STATE" "$name"' EXIT
    for _ in $(seq 50); do
        grep -q ' ready udp ' "$log" 2>/dev/null && break
        sleep 0.1
    done
    grep -q ' ready udp ' "$log" || { echo "FAIL: hostile-wsd.py did not start:"; cat "$STATE/hosts/$name/log/command.out"; exit 1; }
    found=$("$here/wsdd-discover.sh" "$STATE" 8 2>/dev/null)
    echo "wsdd found:"
    echo "$found" | cut -c1-80
    status=0
    for want in "Workgroup:TESTWG HOSTILEOK" "Workgroup:TESTWG RESOLVED1"; do
        grep -qx "$want" <<<"$found" || { echo "FAIL: '$want' not found"; status=1; }
    done
    [ "$(grep -c ' HOSTILEOK$' <<<"$found")" = 1 ] || { echo "FAIL: HOSTILEOK not listed exactly once"; status=1; }
    for unwanted in NOTOURS PRINTER1 MISSING; do
        ! grep -q " $unwanted\$" <<<"$found" || { echo "FAIL: '$unwanted' was listed"; status=1; }
    done
    grep -Eq " probe .* sent [0-9]+ datagrams$" "$log" || { echo "FAIL: no probe answered in $log"; status=1; }
    trap - EXIT
    "$here/remove-host.sh" "$STATE" "$name" || status=1
    ! ip netns list | awk '{ print $1 }' | grep -qx "$ns" || { echo "FAIL: namespace $ns left"; status=1; }
    # A zombie waits for its reaper only.
    [ "$(awk '/^State:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)" = "" ] ||
        [ "$(awk '/^State:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)" = Z ] ||
        { echo "FAIL: PID $pid left"; status=1; }
    grep -q "^$name " "$STATE/added.txt" && { echo "FAIL: $name still in added.txt"; status=1; }
    [ "$status" = 0 ] && echo "the added host was seen as expected and removed"
    exit "$status"
    ;;
*) die "unknown check '$2' (reference or added-host)" ;;
esac
