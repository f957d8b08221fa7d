#!/usr/bin/env bash
# The login form built from its description and shown, beside the same widgets built in code
# (the floor): the median of RUNS processes of each, run in turn. Cold: the first build in the
# process; warm: the median of 21 builds after it.
#
# Usage: run-bench.sh BENCH [RUNS]   (RUNS: 7)
set -euo pipefail
bench=$1
runs=${2:-7}

. "$(dirname "$0")/../bench-common.sh"
bench_workspace

for _ in $(seq "$runs"); do
    for mode in described direct; do
        "$bench" "$mode" >>"$work/$mode"
    done
done
echo "Login form built and shown; median of $runs processes (milliseconds)"
printf '%-6s %-4s %11s %9s %6s\n' when clock described direct ratio
column=2
for when in cold warm; do
    for clock in wall cpu; do
        d=$(awk -v c=$column '{ print $c }' "$work/described" | median)
        f=$(awk -v c=$column '{ print $c }' "$work/direct" | median)
        awk -v w=$when -v k=$clock -v d="$d" -v f="$f" \
            'BEGIN { printf "%-6s %-4s %11.2f %9.2f %6.2f\n", w, k, d, f, d / f }'
        column=$((column + 1))
    done
done
