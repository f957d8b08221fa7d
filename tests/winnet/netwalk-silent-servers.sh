#!/usr/bin/env bash
# netwalk on a Samba network whose file servers accept connections but never
# answer (every smbd stopped with SIGSTOP; the name servers still answer):
# libsmbclient would wait there far past its own timeout, for minutes. The
# walk must end within its bound, exit 0 and count the SMB failure.
# Starts a network of its own (stopping servers would disturb other tests).
# Usage: netwalk-silent-servers.sh NETWALK
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
network=$here/../network
. "$network/common.sh"
netwalk=$1
# The SMB browse budget is at most 5 s; well past it, but far below a hang.
bound=15

dir=$(mktemp -d "${TMPDIR:-/tmp}/winnet-silent.XXXXXX")
state_file=$dir/network.state
stopped=()
cleanup() {
    [ ${#stopped[@]} = 0 ] || kill -CONT "${stopped[@]}" 2>/dev/null
    [ -f "$state_file" ] && "$network/stop-network.sh" --state-file "$state_file" >/dev/null 2>&1
    rm -rf "$dir"
}
trap cleanup EXIT
"$network/start-network.sh" --state-file "$state_file" --deadline 60 >/dev/null
code=$?
[ "$code" = 0 ] || exit "$code" # 77 with the reason when this machine cannot host it
state=$(resolve_state_dir "$state_file")
. "$state/network.env"
# Each smbd lives in its host's namespace ("PID HOST DAEMON" in pids, "HOST ADDR NETNS" in hosts.txt).
while read -r pid ns; do
    pid_in_netns "$pid" "$ns" && kill -STOP "$pid" && stopped+=("$pid")
done < <(awk 'NR == FNR { ns[$1] = $3; next } $3 == "smbd" { print $1, ns[$2] }' "$state/hosts.txt" "$state/pids")
[ ${#stopped[@]} -gt 0 ] || die "no smbd of the network to stop (expected them in $state/pids)"

start=$(date +%s%N)
out=$(timeout -s KILL 30 "$network/run-in-network.sh" "$state" \
    env WINNET_PROVIDERS=smb WINNET_SOURCES=smb WINNET_SMB_TIMEOUT_MS=2000 "$netwalk" 2>&1)
code=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
summary=$(tail -n1 <<<"$out")

status=0
[ "$code" = 0 ] || { echo "netwalk exited with status $code (expected 0)"; status=1; }
[ "$elapsed_ms" -lt $((bound * 1000)) ] ||
    { echo "netwalk took $elapsed_ms ms (expected well under $bound s)"; status=1; }
if [[ $summary =~ ,\ ([0-9]+)\ failures,\ walked\ in ]]; then
    [ "${BASH_REMATCH[1]}" -ge 1 ] || { echo "no failure counted: $summary"; status=1; }
else
    echo "unexpected summary: $summary"
    status=1
fi
echo "netwalk with silent servers, $elapsed_ms ms:"
echo "$out"
exit "$status"
