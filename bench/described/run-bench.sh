#!/usr/bin/env bash
# Peak memory of a walk (netwalk, which walks as the server list does) over
# described networks of growing size, beside the size of the file: the
# provider holds the whole network in memory. Prints the median of RUNS runs
# of each: the file's size, the walk's peak resident memory (the process's
# own, some 10 MB, included), their ratio, and the walk's time.
#
# Usage: run-bench.sh NETWALK [RUNS]   (RUNS: 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
netwalk=$1
runs=${2:-5}

. "$(dirname "$0")/../bench-common.sh"
bench_workspace

# Runs netwalk once on FILE; prints "PEAK_KB WALK_MS".
walk() {
    WINNET_PROVIDERS=described WINNET_DESCRIBED_NETWORK="$1" python3 -c '
import resource, subprocess, sys
with open(sys.argv[2], "w") as out:
    subprocess.run([sys.argv[1], "--quiet"], stdout=out, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$netwalk" "$work/out" >"$work/peak"
    echo "$(cat "$work/peak") $(sed -n 's/^# .* walked in \([0-9.]*\) ms$/\1/p' "$work/out")"
}

thousands() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }

row() { printf '%-44s %8s %8s %6s %9s\n' "$@"; }

echo "Described network walk, median of $runs runs"
row "network" "file-MiB" "peak-MiB" "ratio" "walk-ms"
for shape in "100 1000" "100 10000" "100 10000 bare"; do
    set -- $shape
    "$here/../winnet/generate-network.sh" "$@" >"$work/network.txt"
    bytes=$(stat -c %s "$work/network.txt")
    : >"$work/peaks" && : >"$work/times"
    for _ in $(seq "$runs"); do
        read -r peak ms < <(walk "$work/network.txt")
        echo "$peak" >>"$work/peaks"
        echo "$ms" >>"$work/times"
    done
    grep -q "^# $(($1 * $2 + $1 + 1)) records " "$work/out" || {
        echo "unexpected walk: $(tail -n1 "$work/out")" >&2
        exit 1
    }
    peak=$(median <"$work/peaks")
    ms=$(median <"$work/times")
    label="$1 domains x $(thousands "$2") servers${3:+, names only}"
    row "$label" "$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')" \
        "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "$(awk -v k="$peak" -v b="$bytes" 'BEGIN { printf "%.1f", k * 1024 / b }')" "$ms"
done
