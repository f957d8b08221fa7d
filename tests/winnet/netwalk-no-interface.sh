#!/usr/bin/env bash
# netwalk on a machine with no network interface up (not even loopback), run
# by run-in-empty-netns.sh --no-interface: libsmbclient ends its process
# there, which must not end netwalk. The described network is still walked,
# the SMB listing counts as a failure, and nothing reaches the terminal but
# netwalk's own output. Usage: netwalk-no-interface.sh NETWALK
set -uo pipefail
netwalk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

up=$(ip -o link show up 2>&1)
if [ -n "$up" ]; then
    echo "expected no interface up in this namespace, found: $up"
    exit 1
fi

cat >"$dir/network.txt" <<'NET'
domain OFFLINE comment="Still listed"
    server \\KEPT
NET

# Only the SMB browse list among the live sources, where a build has others.
WINNET_PROVIDERS=smb,described WINNET_DESCRIBED_NETWORK="$dir/network.txt" WINNET_SOURCES=smb \
    "$netwalk" >"$dir/out" 2>"$dir/err"
code=$?
out=$(cat "$dir/out")
summary=$(tail -n1 <<<"$out")

status=0
problem() {
    echo "$*"
    status=1
}
[ "$code" = 0 ] || problem "netwalk exited with status $code (expected 0)"
[ -s "$dir/err" ] && problem "netwalk wrote to stderr: $(cat "$dir/err")"
grep -q "interfaces" "$dir/out" && problem "libsmbclient's output reached stdout"
first=$(head -n1 <<<"$out")
case $first in
"network "*) ;;
*) problem "expected the SMB provider's record first, found: $first" ;;
esac
# The SMB provider's listing ends with its failure, noted right below it.
[ "$(sed -n 2p <<<"$out")" = "  ! listing stopped: error 1208" ] ||
    [ "$(sed -n 2p <<<"$out")" = "  ! cannot open: error 1208" ] ||
    problem "expected the SMB failure (error 1208) below the provider, found: $(sed -n 2p <<<"$out")"
described=$(sed '$d' <<<"$out" | sed -n '/^network Described Network$/,$p')
expected='network Described Network
  domain OFFLINE  -- Still listed
    server \\KEPT'
[ "$described" = "$expected" ] || problem "the described network differs (< expected, > printed):
$(diff <(echo "$expected") <(echo "$described"))"
if [[ $summary =~ ^#\ [0-9]+\ records\ .*,\ ([0-9]+)\ failures,\ walked\ in ]]; then
    [ "${BASH_REMATCH[1]}" -ge 1 ] || problem "no failure counted: $summary"
else
    problem "unexpected summary: $summary"
fi
[ "$status" = 0 ] && echo "netwalk survived a machine with no interface up:" && echo "$out"
[ "$status" = 0 ] || { echo "--- netwalk printed:"; echo "$out"; }
exit "$status"
