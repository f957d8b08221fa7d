#!/usr/bin/env bash
# Stops a network made by start-network.sh: every recorded process and every
# process still inside one of its namespaces (smbd's helpers leave the
# process tree), hosts added by add-host.sh included; then removes the
# namespaces and the state directory.
#
# Usage: stop-network.sh STATE_DIR | stop-network.sh --state-file FILE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

if [ "${1:-}" = --state-file ]; then
    [ -f "${2:-}" ] || exit 0 # never started
    arg=$(head -n1 "$2")
    rm -f "$2"
    case $arg in skip:*) exit 0 ;; esac
else
    arg=${1:-}
fi
state=$(resolve_state_dir "$arg")
[ -n "$state" ] && [ -f "$state/network.env" ] || die "no network state in '$arg' (expected the directory start-network.sh printed)"
. "$state/network.env"

namespaces=$(network_namespaces "$state" | sort -u)
existing=$(ip netns list | awk '{ print $1 }')
live_namespaces=$(comm -12 <(echo "$namespaces") <(echo "$existing" | sort -u))

network_pids() {
    local ns
    awk '{ print $1 }' "$state/pids" 2>/dev/null
    for ns in $live_namespaces; do
        ip netns pids "$ns" 2>/dev/null
    done
}

status=0
if [ -n "$live_namespaces" ]; then
    # Twice: a daemon may start a helper while the first round ends it.
    for _ in 1 2; do
        # shellcheck disable=SC2046
        stop_pids "$live_namespaces" $(network_pids | sort -u)
    done
    for ns in $live_namespaces; do
        left=$(ip netns pids "$ns" 2>/dev/null | tr '\n' ' ')
        [ -z "$left" ] || { echo "test network: processes left in $ns: $left" >&2; status=1; }
        ip netns del "$ns" || { echo "test network: cannot delete namespace $ns" >&2; status=1; }
    done
fi
rm -rf "$state"
exit "$status"
