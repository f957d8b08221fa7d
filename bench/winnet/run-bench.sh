#!/usr/bin/env bash
# Benchmark of the network walk (netwalk, which walks as the server list does):
#  1. a described network of 100 domains x 1,000 servers;
#  2. the test network's SMB1 browse list, beside Samba's own smbtree on the
#     same network (servers only: smbtree -S; and with shares: smbtree);
#  3. networks of N = 3 and 20 computers found over WS-Discovery only (no
#     SMB1), the whole Windows network walked (every source), beside the time
#     wsdd's own client takes to log the same computers (wsdd -D);
#  4. a network with no peers at all;
#  5. the SQL Server Browsers of the test network, beside FreeTDS's tsql -LH
#     asking each of their hosts in turn;
#  6. its DNS-SD announcements, beside avahi-browse resolving them.
# Prints the median of RUNS runs of each, in milliseconds of wall time (and
# the walk's own time as netwalk reports it), and the ratio reference/netwalk
# (above 1: netwalk is faster).
#
# Usage: run-bench.sh NETWALK [RUNS]   (root for the network parts; skipped otherwise)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
network=$here/../../tests/network
netwalk=$1
runs=${2:-5}
work=$(mktemp -d)
state=""
cleanup() {
    [ -z "$state" ] || "$network/stop-network.sh" "$state" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

. "$(dirname "$0")/../bench-common.sh"

# Runs "$@" RUNS times; prints "WALL_MEDIAN_MS WALK_MEDIAN_MS" (walk time only
# from netwalk's summary line, "-" otherwise). Output checked by the caller.
measure() {
    local i start wall walk
    : >"$work/wall" && : >"$work/walk"
    for i in $(seq "$runs"); do
        start=$(now_ms)
        "$@" >"$work/out" 2>"$work/err" || {
            echo "benchmark command failed: $*" >&2
            cat "$work/err" >&2
            exit 1
        }
        echo $(($(now_ms) - start)) >>"$work/wall"
        walk=$(sed -n 's/^# .* walked in \([0-9.]*\) ms$/\1/p' "$work/out")
        [ -z "$walk" ] || echo "$walk" >>"$work/walk"
    done
    wall=$(median <"$work/wall")
    if [ -s "$work/walk" ]; then walk=$(median <"$work/walk"); else walk=-; fi
    echo "$wall $walk"
}

row() { printf '%-44s %10s %12s %10s %8s\n' "$@"; }

echo "Network walk benchmark, median of $runs runs (ms)"
row "network" "netwalk" "(walk only)" "smbtree" "ratio"

"$here/generate-network.sh" 100 1000 >"$work/large.txt"
r=$(WINNET_PROVIDERS=described WINNET_DESCRIBED_NETWORK="$work/large.txt" \
    measure "$netwalk" --quiet)
read -r wall walk <<<"$r"
grep -q '^# 100101 records (100 domain, 1 network, 100000 server), 0 failures' "$work/out" || {
    echo "unexpected walk of the described network: $(cat "$work/out")" >&2
    exit 1
}
row "described: 100 domains x 1,000 servers" "$wall" "$walk" "n/a" "n/a"

# The median of RUNS times a reference tool reports itself (its own "time to all", in ms).
reference_time() {
    local failure=$1 i
    shift
    : >"$work/ref"
    for i in $(seq "$runs"); do
        "$@" >>"$work/ref" 2>/dev/null || {
            echo "$failure" >&2
            exit 1
        }
    done
    median <"$work/ref"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Starts a test network (the standard one, or the hosts of a file); sets $state.
start_network() {
    if ! state=$("$network/start-network.sh" "$@" 2>"$work/start.err"); then
        state=""
        echo "network skipped: $(tail -n1 "$work/start.err")"
        return 1
    fi
    . "$state/network.env"
}
stop_network() {
    "$network/stop-network.sh" "$state" >/dev/null 2>&1 || true
    state=""
}
in_network() { ip netns exec "$NETNS" env HOME="$CLIENT_HOME" WINNET_PROVIDERS=windows "$@"; }
expect_walk() {
    grep -q "^# $1, 0 failures" "$work/out" || {
        echo "unexpected walk ($1 expected): $(tail -n1 "$work/out")" >&2
        exit 1
    }
}

start_network || exit 0
r=$(measure in_network env WINNET_SOURCES=smb "$netwalk" --quiet)
read -r wall walk <<<"$r"
expect_walk "6 records (2 domain, 1 network, 3 server)"
r=$(measure in_network smbtree --configfile="$SMBTREE_CONF" -U guest% -S)
read -r tree _ <<<"$r"
row "SMB1 browse list: 2 workgroups, 3 servers" "$wall" "$walk" "$tree" "$(ratio "$tree" "$wall")"
r=$(measure in_network env WINNET_SOURCES=smb "$netwalk" --quiet --all)
read -r wall walk <<<"$r"
r=$(measure in_network smbtree --configfile="$SMBTREE_CONF" -U guest%)
read -r tree _ <<<"$r"
row "SMB1 browse list with shares (--all)" "$wall" "$walk" "$tree" "$(ratio "$tree" "$wall")"

# SQL Server instances: the SQL Server Browser source alone, beside FreeTDS's tsql -LH
# asking each host that runs a Browser in turn.
ssrp_hosts=$(awk 'NR == FNR { h[$1] = 1; next } $1 in h { print $2 }' \
    "$state/expected-ssrp.txt" "$state/hosts.txt")
n_instances=$(wc -l <"$state/expected-ssrp.txt")
n_named=$(grep -vc ' MSSQLSERVER ' "$state/expected-ssrp.txt")
n_hosts=$(wc -w <<<"$ssrp_hosts")
tsql_each() {
    local address
    for address in $ssrp_hosts; do
        ip netns exec "$NETNS" tsql -LH "$address" >/dev/null 2>&1 || return 1
    done
}
r=$(measure in_network env WINNET_SOURCES=ssrp "$netwalk" --quiet)
read -r wall walk <<<"$r"
expect_walk "$((n_hosts + n_named + 2)) records (1 domain, 1 network, $((n_hosts + n_named)) server)"
r=$(measure tsql_each)
read -r tsql _ <<<"$r"
row "SQL Server Browsers: $n_hosts hosts, $n_instances instances" "$wall" "$walk" "$tsql" "$(ratio "$tsql" "$wall")"

# DNS-SD: the multicast DNS source alone, beside avahi-browse resolving the same services.
n_services=$(wc -l <"$state/expected-dnssd.txt")
r=$(measure in_network env WINNET_SOURCES=dnssd "$netwalk" --quiet)
read -r wall walk <<<"$r"
ref=$(reference_time "avahi-browse did not resolve all $n_services services within 10 s" \
    "$network/dnssd-browse.sh" "$state" 10 --time-to-all)
row "DNS-SD: $n_services services (avahi-browse)" "$wall" "$walk" "$ref" "$(ratio "$ref" "$wall")"
stop_network

# WS-Discovery only: N hosts running wsdd in one workgroup, no SMB1 anywhere.
echo
row "network (Windows network, all sources)" "netwalk" "(walk only)" "wsdd -D" "ratio"
for n in 3 20; do
    {
        echo "WALKER 192.0.2.10 - client"
        for i in $(seq "$n"); do
            printf 'WSD%02d 192.0.2.%d Workgroup:BENCHWG wsdd\n' "$i" $((100 + i))
        done
    } >"$work/hosts-$n.txt"
    start_network --hosts "$work/hosts-$n.txt" --deadline 90 || exit 0
    r=$(measure in_network "$netwalk" --quiet)
    read -r wall walk <<<"$r"
    expect_walk "$((n + 2)) records (1 domain, 1 network, $n server)"
    ref=$(reference_time "wsdd -D did not find all $n computers within 10 s" \
        "$network/wsdd-discover.sh" "$state" 10 --time-to-all)
    row "WS-Discovery: $n computers, SMB1 off" "$wall" "$walk" "$ref" "$(ratio "$ref" "$wall")"
    stop_network
done

echo "WALKER 192.0.2.10 - client" >"$work/hosts-0.txt"
start_network --hosts "$work/hosts-0.txt" || exit 0
r=$(measure in_network "$netwalk" --quiet)
read -r wall walk <<<"$r"
expect_walk "1 records (1 network)"
row "no peers at all" "$wall" "$walk" "n/a" "n/a"
stop_network
