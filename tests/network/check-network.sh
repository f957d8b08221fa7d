#!/usr/bin/env bash
# Checks of the test network itself, run from the machine (not inside it):
#   reference   wsdd's own client finds every computer of expected-wsd.txt
#               (others may be there too: tests add hosts in parallel).
#   added-host  a host added at runtime running hostile-wsd.py is seen by
#               wsdd's client with its good devices only, and leaves nothing
#               behind when removed.
#   ssrp        FreeTDS's tsql -LH on every host running ssrp-responder.py
#               lists exactly expected-ssrp.txt, and a FreeTDS login to
#               ADDR\INSTANCE asks the host's responder for that instance.
#
# Usage: check-network.sh STATE_DIR|STATE_FILE reference|added-host|ssrp
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

[ $# -eq 2 ] || die "usage: check-network.sh STATE_DIR|STATE_FILE reference|added-host|ssrp"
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
ssrp)
    command -v tsql >/dev/null 2>&1 || skip "needs 'tsql' (package freetds-bin)"
    [ -f "$STATE/expected-ssrp.txt" ] || { echo "FAIL: no expected-ssrp.txt in $STATE"; exit 1; }
    # "NAME ADDRESS" of every host whose responder start-network.sh started.
    responders=$(awk 'NR == FNR { if ($3 == "ssrp") run[$2] = 1; next } $1 in run { print $1, $2 }' \
        "$STATE/pids" "$STATE/hosts.txt")
    [ -n "$responders" ] || skip "this network has no ssrp responder"
    status=0
    listed=""
    while read -r name addr; do
        # Without an answer tsql -L waits 16 s in silence.
        out=$(timeout 3 "$here/run-in-network.sh" "$STATE" tsql -LH "$addr" </dev/null 2>&1)
        host_listed=$(awk '$1 == "ServerName" { if (inst != "") print srv, inst, port; srv = $2; inst = ""; port = "-" }
                           $1 == "InstanceName" { inst = $2 }
                           $1 == "tcp" { port = $2 }
                           END { if (inst != "") print srv, inst, port }' <<<"$out")
        echo "tsql -LH $addr ($name):"
        echo "${host_listed:-  (nothing)}"
        listed=$listed$host_listed$'\n'
        # A login asks the responder for the instance's port (0x04); with
        # nothing behind the port it then fails, which is not checked here.
        while read -r _ instance port; do
            [ "$port" != - ] || continue
            timeout 20 "$here/run-in-network.sh" "$STATE" tsql -S "$addr\\$instance" -U check -P check \
                </dev/null >/dev/null 2>&1
            asked=""
            for _ in $(seq 10); do
                awk -v i="$instance" -v p="$port" '
                    index($0, " request CLNT_UCAST_INST 0x04 from 192.0.2.10:") && index($0, " for instance \047" i "\047") { asked = 1; next }
                    asked && / answer to / { if (index($0, ";InstanceName;" i ";") && index($0, ";tcp;" p ";;")) ok = 1; asked = 0 }
                    END { exit !ok }' "$STATE/hosts/$name/log/ssrp.out" && { asked=1; break; }
                sleep 0.1
            done
            [ -n "$asked" ] && echo "  login to $addr\\$instance asked for its port: $port" ||
                { echo "FAIL: a login to $addr\\$instance did not get port $port from $name's responder"; status=1; }
        done < <(grep "^$name " "$STATE/expected-ssrp.txt")
    done <<<"$responders"
    if [ "$(sort <<<"$listed" | sed '/^$/d')" != "$(sort "$STATE/expected-ssrp.txt")" ]; then
        echo "FAIL: tsql -L listed other instances than expected-ssrp.txt:"
        diff <(sort "$STATE/expected-ssrp.txt") <(sort <<<"$listed" | sed '/^$/d')
        status=1
    fi
    [ "$status" = 0 ] && echo "tsql listed exactly expected-ssrp.txt, and logins asked for their ports"
    exit "$status"
    ;;
*) die "unknown check '$2' (reference, added-host or ssrp)" ;;
esac
