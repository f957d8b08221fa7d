#!/usr/bin/env bash
# Removes a host that add-host.sh added: stops its processes (the recorded
# ones and every one left in its namespace, by PID) and deletes its namespace.
#
# Usage: remove-host.sh STATE_DIR|STATE_FILE NAME
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

[ $# -eq 2 ] || die "usage: remove-host.sh STATE_DIR|STATE_FILE NAME"
load_state "$1"
name=$2

exec {lock}>"$STATE/hosts.lock"
flock "$lock"
ns=$(awk -v n="$name" 'toupper($1) == toupper(n) { print $3 }' "$STATE/added.txt")
[ -n "$ns" ] || die "no added host '$name' (added: $(awk '{ printf "%s ", $1 }' "$STATE/added.txt"))"
if ip netns list | awk '{ print $1 }' | grep -qx "$ns"; then
    # shellcheck disable=SC2046
    stop_pids "$ns" $(awk -v n="$name" 'toupper($2) == toupper(n) { print $1 }' "$STATE/pids") \
        $(ip netns pids "$ns" 2>/dev/null)
    # shellcheck disable=SC2046
    stop_pids "$ns" $(ip netns pids "$ns" 2>/dev/null)
    ip netns del "$ns" || die "cannot delete namespace $ns"
fi
# The others forget its hardware address, so a host added later at the same address is reached.
addr=$(awk -v n="$name" 'toupper($1) == toupper(n) { print $2 }' "$STATE/added.txt")
while read -r _ _ other; do
    ip -n "$other" neigh flush to "$addr" 2>/dev/null || true
done < <(cat "$STATE/hosts.txt" "$STATE/added.txt")
awk -v n="$name" 'toupper($1) != toupper(n)' "$STATE/added.txt" >"$STATE/added.txt.new" &&
    mv "$STATE/added.txt.new" "$STATE/added.txt"
