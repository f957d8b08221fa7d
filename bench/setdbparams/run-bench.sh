#!/usr/bin/env bash
# SetDBParams on the stored path beside a bare SQLite read of the same four values, in a hive
# of its own: the median of RUNS processes of each, run in turn. Cold: the first call in the
# process; warm: the median of 1,001 calls after it.
#
# Usage: run-bench.sh BENCH [RUNS]   (RUNS: 7)
set -euo pipefail
bench=$1
runs=${2:-7}

. "$(dirname "$0")/../bench-common.sh"
bench_workspace
export XDG_CONFIG_HOME=$work/config

"$bench" prepare
for _ in $(seq "$runs"); do
    for mode in setdbparams sqlite; do
        "$bench" "$mode" >>"$work/$mode"
    done
done
echo "SetDBParams on the stored path; median of $runs processes (microseconds per call)"
printf '%-5s %12s %12s %7s\n' call SetDBParams bare-SQLite ratio
for column in 2 3; do
    s=$(awk -v c=$column '{ print $c }' "$work/setdbparams" | median)
    b=$(awk -v c=$column '{ print $c }' "$work/sqlite" | median)
    awk -v w="$([ $column = 2 ] && echo cold || echo warm)" -v s="$s" -v b="$b" \
        'BEGIN { printf "%-5s %12.1f %12.1f %7.1f\n", w, s, b, s / b }'
done
