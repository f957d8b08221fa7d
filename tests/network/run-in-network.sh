#!/usr/bin/env bash
# Runs a command inside a network made by start-network.sh, by default as its
# client WALKER: in the client's namespace, with HOME holding the client's
# .smb/smb.conf. The command sees
#   TEST_NETWORK_STATE   the state directory (network.env, hosts.txt,
#                        expected.txt, expected-wsd.txt, postgres.env)
#   SAMBA_NETWORK_STATE  the same directory
#   SMBTREE_CONF         a configuration for Samba's own client tools
#
# Usage: run-in-network.sh STATE_DIR|STATE_FILE [--host NAME] COMMAND [ARG]...
# Exits 77 (skipped) when the network could not be started, with the reason.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

usage="usage: run-in-network.sh STATE_DIR|STATE_FILE [--host NAME] COMMAND [ARG]..."
[ $# -ge 2 ] || die "$usage"
load_state "$1"
shift
ns=$NETNS
if [ "$1" = --host ]; then
    [ $# -ge 3 ] || die "$usage"
    ns=$(awk -v n="$2" '$1 == n { print $3 }' "$STATE/hosts.txt" "$STATE/added.txt")
    [ -n "$ns" ] || die "no host '$2' in the test network (hosts: $(awk '{ printf "%s ", $1 }' "$STATE/hosts.txt" "$STATE/added.txt"))"
    shift 2
fi
exec ip netns exec "$ns" env HOME="$CLIENT_HOME" TEST_NETWORK_STATE="$STATE" \
    SAMBA_NETWORK_STATE="$STATE" SMBTREE_CONF="$SMBTREE_CONF" "$@"
