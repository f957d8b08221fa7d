#!/usr/bin/env bash
# The reference DNS-SD browser: avahi-browse -a -p -r -k on the test network's
# client for SECONDS, through an avahi-daemon and a D-Bus of its own there
# (started for this run in a mount namespace of their own, stopped after it;
# the software under test needs neither). Prints what it resolved over IPv4
# as "TYPE INSTANCE HOST PORT" (as in expected-dnssd.txt), names unescaped,
# for the types _smb._tcp and _postgresql._tcp, sorted and unique. On stderr
# it says how long after its own start (daemons included) the last service
# of expected-dnssd.txt was resolved ("time-to-all: N ms", or what is
# missing), and when avahi-daemon was ready.
#
# With --time-to-all it stops as soon as every expected service is resolved
# and prints only that time in milliseconds (exit 1 when some never came).
#
# Usage: dnssd-browse.sh STATE_DIR|STATE_FILE [SECONDS] [--time-to-all]
# Run from the machine (not inside the network): it enters the client itself.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

reference_client_args dnssd-browse.sh 5 "$@"
reason=$(dnssd_tools_missing)
[ -z "$reason" ] || skip "$reason"

# avahi-daemon sends a multicast answer at most once a second: a run within a
# second of the last one would wait for avahi-browse's second query (1.5 s,
# not 0.5 s). The wait comes before the clock starts.
last=$(cat "$STATE/dnssd-browse.last" 2>/dev/null)
if [[ $last =~ ^[0-9]+$ ]]; then
    pause=$((last + 1200000 - $(now_us)))
    [ "$pause" -le 0 ] || sleep "$((pause / 1000000)).$(printf '%06d' $((pause % 1000000)))"
fi
began=$(now_us)
end=$((began + seconds * 1000000))

reference_expect "$STATE/expected-dnssd.txt"

# Under the state directory, so that stop-network.sh removes what an interrupted run leaves.
dir=$(mktemp -d "$STATE/dnssd-browse.XXXXXX")
pids=""
cleanup() {
    # shellcheck disable=SC2086
    [ -z "$pids" ] || stop_pids "$NETNS" $pids
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

avahi_client_start "$NETNS" "$dir"
started=$?
pids=$AVAHI_CLIENT_PIDS
[ "$started" = 0 ] || die "the client's avahi-daemon did not come up: $(tail -n 5 "$dir"/*.out | tr '\n' ' ')"
daemon_ms=$((($(now_us) - began) / 1000))

# avahi-browse writes its PID first, so that it alone is stopped at the end.
exec {out}< <(ip netns exec "$NETNS" env DBUS_SYSTEM_BUS_ADDRESS="$AVAHI_CLIENT_BUS" \
    sh -c 'echo $$ >"$1"; exec stdbuf -oL avahi-browse -a -p -r -k' sh "$dir/browse.pid" \
    </dev/null 2>"$dir/browse.err" | avahi_resolved _smb._tcp _postgresql._tcp)

while :; do
    left=$((end - $(now_us)))
    [ "$left" -gt 0 ] || break
    IFS= read -r -t "$((left / 1000000)).$(printf '%06d' $((left % 1000000)))" -u "$out" line || break
    [ -n "$line" ] || continue
    reference_saw "$line" || break
done
browse_pid=$(cat "$dir/browse.pid" 2>/dev/null)
pids="$browse_pid $pids"
cleanup
pids=""
now_us >"$STATE/dnssd-browse.last"
exec {out}<&-

reference_report " (avahi-daemon ready after $daemon_ms ms)"
