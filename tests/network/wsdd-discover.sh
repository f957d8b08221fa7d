#!/usr/bin/env bash
# The reference WS-Discovery client: runs wsdd in discovery mode on the test
# network's client (IPv4, the client's eth0) for SECONDS and prints what it
# found, "MEMBERSHIP NAME" per computer (as in expected-wsd.txt), sorted and
# unique. On stderr it says how long after its start the last computer of
# expected-wsd.txt was found ("time-to-all: N ms", or what is missing).
#
# With --time-to-all it stops as soon as every expected computer is found
# and prints only that time in milliseconds (exit 1 when some never came).
# wsdd waits a random 0 to 3 s before its probe: the time varies by run.
#
# Usage: wsdd-discover.sh STATE_DIR|STATE_FILE [SECONDS] [--time-to-all]
# Run from the machine (not inside the network): it enters the client itself.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

reference_client_args wsdd-discover.sh 8 "$@"

began=$(now_us)
end=$((began + seconds * 1000000))

reference_expect "$STATE/expected-wsd.txt"
# wsdd's line for each computer: "discovered NAME in MEMBERSHIP on ADDR%IFACE".
discovered=' discovered (.*) in ([^ ]*) on [^ ]*$'

read -r -a wsdd <<<"$(wsdd_command)"
exec {out}< <(exec ip netns exec "$NETNS" "${wsdd[@]}" -D -o -i "$CLIENT_IFACE" -4 -v \
    -U "$(cat /proc/sys/kernel/random/uuid)" </dev/null 2>&1)
wsdd_pid=$!
trap 'stop_pids "$NETNS" "$wsdd_pid"' EXIT

while :; do
    left=$((end - $(now_us)))
    [ "$left" -gt 0 ] || break
    IFS= read -r -t "$((left / 1000000)).$(printf '%06d' $((left % 1000000)))" -u "$out" line || break
    [[ $line =~ $discovered ]] || continue
    reference_saw "${BASH_REMATCH[2]} ${BASH_REMATCH[1]}" || break
done
stop_pids "$NETNS" "$wsdd_pid"
trap - EXIT
exec {out}<&-

reference_report ""
