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
#   dnssd       avahi-browse (dnssd-browse.sh) and a one-shot query
#               (mdns-query.py) on the client both list every service of
#               expected-dnssd.txt, with the hosts' addresses; every
#               PostgreSQL server of a postgres*.env file accepts a login.
#   dnssd-hostile  a host added at runtime running hostile-mdns.py: a
#               one-shot query gets its good answers (HOSTILEOK, A.B.C), its
#               broken ones are malformed or not ours, avahi-browse lists
#               HOSTILEOK too, the rest of the network stays listed, and the
#               host leaves nothing behind when removed.
#
# Usage: check-network.sh STATE_DIR|STATE_FILE reference|added-host|ssrp|dnssd|dnssd-hostile
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

checks="reference|added-host|ssrp|dnssd|dnssd-hostile"
[ $# -eq 2 ] || die "usage: check-network.sh STATE_DIR|STATE_FILE $checks"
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
dnssd)
    [ -s "$STATE/expected-dnssd.txt" ] || skip "this network announces nothing over DNS-SD"
    reason=$(dnssd_tools_missing)
    [ -z "$reason" ] || skip "$reason"
    status=0
    # "TYPE INSTANCE HOST PORT ADDRESS" as a one-shot query must list them.
    want_query=$(awk 'NR == FNR { addr[tolower($1) ".local"] = $2; next }
                      { print $0, ($3 in addr ? addr[$3] : "?") }' \
        "$STATE/hosts.txt" "$STATE/expected-dnssd.txt")
    browsed=$("$here/dnssd-browse.sh" "$STATE" 4)
    echo "avahi-browse resolved:"
    echo "${browsed:-  (nothing)}"
    missing=$(comm -23 "$STATE/expected-dnssd.txt" <(echo "$browsed"))
    [ -z "$missing" ] || { echo "FAIL: avahi-browse did not resolve: $missing"; status=1; }
    queried=$("$here/run-in-network.sh" "$STATE" /usr/bin/python3 "$here/mdns-query.py" \
        --address "$CLIENT_ADDR" --wait 1.5)
    echo "one-shot query from $CLIENT_ADDR answered:"
    echo "${queried:-  (nothing)}"
    missing=$(comm -23 <(sort <<<"$want_query") <(echo "$queried" | sort))
    [ -z "$missing" ] || { echo "FAIL: the one-shot query did not list: $missing"; status=1; }
    for env_file in "$STATE"/postgres*.env; do
        out=$("$here/run-in-network.sh" "$STATE" sh -c \
            'set -a; . "$1"; PGCONNECT_TIMEOUT=3 psql -XAtc "select host(inet_server_addr()), inet_server_port()"' \
            sh "$env_file" 2>&1)
        # shellcheck disable=SC1090
        want=$(. "$env_file"; echo "$PGHOST|$PGPORT")
        [ "$out" = "$want" ] && echo "login with $(basename "$env_file"): $out" ||
            { echo "FAIL: login with $(basename "$env_file") gave: $out"; status=1; }
    done
    [ "$status" = 0 ] && echo "avahi-browse and a one-shot query listed every service of expected-dnssd.txt"
    exit "$status"
    ;;
dnssd-hostile)
    [ -s "$STATE/expected-dnssd.txt" ] || skip "this network announces nothing over DNS-SD"
    reason=$(dnssd_tools_missing)
    [ -z "$reason" ] || skip "$reason"
    status=0
    added=()
    trap 'for n in "${added[@]}"; do "$here/remove-host.sh" "$STATE" "$n"; done' EXIT
    # Adds host NAME at ADDR running hostile-mdns.py with CASES; sets log, pid and ns.
    add_hostile() {
        local name=$1 addr=$2 cases=$3
        log=$STATE/hosts/$name/log/hostile-mdns.log
        read -r pid ns < <("$here/add-host.sh" "$STATE" "$name" "$addr" -- /usr/bin/python3 \
            "$here/hostile-mdns.py" --interface eth0 --address "$addr" --cases "$cases" --log "$log") || exit 1
        added+=("$name")
        for _ in $(seq 50); do
            grep -q ' ready udp 5353' "$log" 2>/dev/null && return 0
            sleep 0.1
        done
        echo "FAIL: hostile-mdns.py did not start:"
        cat "$STATE/hosts/$name/log/command.out"
        exit 1
    }
    remove_hostile() {
        "$here/remove-host.sh" "$STATE" "$1" || status=1
        local n kept=()
        for n in "${added[@]}"; do [ "$n" = "$1" ] || kept+=("$n"); done
        added=("${kept[@]}")
        ! ip netns list | awk '{ print $1 }' | grep -qx "$ns" || { echo "FAIL: namespace $ns left"; status=1; }
        case $(awk '/^State:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) in
        "" | Z) ;; # a zombie waits for its reaper only
        *) echo "FAIL: PID $pid left"; status=1 ;;
        esac
    }

    # Every case, asked by a one-shot query.
    addr=192.0.2.249
    add_hostile HOSTILEMDNS "$addr" all
    dump=$STATE/hosts/HOSTILEMDNS/log/query.out
    queried=$("$here/run-in-network.sh" "$STATE" /usr/bin/python3 "$here/mdns-query.py" \
        --address "$CLIENT_ADDR" --wait 1.5 --dump 2>"$dump")
    echo "one-shot query listed (FLOOD lines counted):"
    grep -v ' FLOOD[0-9]* ' <<<"$queried"
    echo "FLOOD instances: $(grep -c ' FLOOD[0-9]* ' <<<"$queried")"
    for type_port in _smb._tcp:445 _postgresql._tcp:5432; do
        for instance in HOSTILEOK A.B.C; do
            grep -qxF "${type_port%:*} $instance hostileok.local ${type_port#*:} $addr" <<<"$queried" ||
                { echo "FAIL: '${type_port%:*} $instance' not listed"; status=1; }
        done
    done
    for unwanted in WRONGID NOTRESPONSE TRUNCATED OVERRUN LONG; do
        ! grep -q " $unwanted" <<<"$queried" || { echo "FAIL: '$unwanted' was listed"; status=1; }
    done
    missing=$(comm -23 "$STATE/expected-dnssd.txt" <(cut -d' ' -f1-4 <<<"$queried" | sort))
    [ -z "$missing" ] || { echo "FAIL: beside the hostile host, not listed: $missing"; status=1; }
    # Per type: two pointer loops, a label past the end, a cut record, a name over 255 bytes.
    malformed=$(grep -c 'dropped, malformed' "$dump")
    echo "dropped as malformed: $malformed; as another ID: $(grep -c 'is not one of ours' "$dump");" \
        "as not a response: $(grep -c 'QR clear' "$dump")"
    [ "$malformed" = 10 ] || { echo "FAIL: expected 10 malformed datagrams (see $dump)"; status=1; }
    grep -q "answer to $CLIENT_ADDR:[0-9]* for _smb._tcp.local.: sent 12 datagrams" "$log" ||
        { echo "FAIL: no one-shot query answered in $log"; status=1; }
    remove_hostile HOSTILEMDNS

    # A real querier (avahi, from port 5353) takes the good answer too. Without
    # the thousand: 2,000 instances to resolve keep avahi-browse busy for seconds.
    addr=192.0.2.248
    add_hostile HOSTILEMDNS2 "$addr" loop,overrun,truncated,dots,control,badutf8,longname,wrongid,notresponse
    browsed=$("$here/dnssd-browse.sh" "$STATE" 3 2>/dev/null)
    echo "avahi-browse resolved:"
    echo "$browsed"
    for type_port in _smb._tcp:445 _postgresql._tcp:5432; do
        grep -qxF "${type_port%:*} HOSTILEOK hostileok.local ${type_port#*:}" <<<"$browsed" ||
            { echo "FAIL: avahi-browse did not resolve ${type_port%:*} HOSTILEOK"; status=1; }
    done
    missing=$(comm -23 "$STATE/expected-dnssd.txt" <(echo "$browsed"))
    [ -z "$missing" ] || { echo "FAIL: beside the hostile host, avahi-browse did not resolve: $missing"; status=1; }
    remove_hostile HOSTILEMDNS2
    trap - EXIT
    [ "$status" = 0 ] && echo "the hostile responder's good answers were listed, its broken ones refused, and it was removed"
    exit "$status"
    ;;
*) die "unknown check '$2' ($checks)" ;;
esac
