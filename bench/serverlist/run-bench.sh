#!/usr/bin/env bash
# The server list over described networks of growing size, beside a bare Qt tree widget (the
# floor): the median of RUNS runs of each, the two run in turn so that both see the same load.
# Prints wall and CPU milliseconds, their ratios (list / floor), peak memory, and the growth of
# the list's time from the row before (ten times the nodes).
#
# Usage: run-bench.sh BENCH [RUNS]   (RUNS: 7; BENCH_MILLION=1 adds 100 x 10,000 servers)
set -euo pipefail
bench=$1
runs=${2:-7}

. "$(dirname "$0")/../bench-common.sh"
bench_workspace

shapes=("10 100" "100 100" "100 1000")
[ "${BENCH_MILLION:-0}" = 1 ] && shapes+=("100 10000")

echo "Server list, Execute to the filled, expanded tree; median of $runs runs"
printf '%-9s %9s %9s %9s %6s %9s %9s %6s %11s %6s %7s %7s\n' shape nodes list-ms floor-ms ratio \
    list-cpu floor-cpu ratio peak-MB mem growth cpu-gr
prev_wall="" prev_cpu=""
for shape in "${shapes[@]}"; do
    set -- $shape
    for mode in list floor; do : >"$work/$mode"; done
    for _ in $(seq "$runs"); do
        for mode in list floor; do
            "$bench" "$mode" "$1" "$2" >>"$work/$mode"
        done
    done
    nodes=$(awk 'NR == 1 { print $2 }' "$work/list")
    for mode in list floor; do
        for column in 3 4 5; do
            awk -v c=$column '{ print $c }' "$work/$mode" | median >"$work/$mode.$column"
        done
    done
    awk -v s="${1}x${2}" -v n="$nodes" \
        -v lw="$(cat "$work/list.3")" -v fw="$(cat "$work/floor.3")" \
        -v lc="$(cat "$work/list.4")" -v fc="$(cat "$work/floor.4")" \
        -v lk="$(cat "$work/list.5")" -v fk="$(cat "$work/floor.5")" \
        -v pw="$prev_wall" -v pc="$prev_cpu" 'BEGIN {
        growth = pw == "" ? "-" : sprintf("%.1f", lw / pw)
        cpu_growth = pc == "" ? "-" : sprintf("%.1f", lc / pc)
        printf "%-9s %9d %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f %5.1f/%-5.1f %6.3f %7s %7s\n",
            s, n, lw, fw, lw / fw, lc, fc, lc / fc, lk / 1024, fk / 1024, lk / fk, growth, cpu_growth
    }'
    prev_wall=$(cat "$work/list.3") prev_cpu=$(cat "$work/list.4")
done

# Every opening after the first, at the smallest size, where the fixed costs weigh most.
set -- 10 100
for mode in list-again floor-again; do : >"$work/$mode"; done
for _ in $(seq "$runs"); do
    for mode in list-again floor-again; do
        "$bench" "$mode" "$1" "$2" >>"$work/$mode"
    done
done
for mode in list-again floor-again; do
    for column in 3 4; do
        awk -v c=$column '{ print $c }' "$work/$mode" | median >"$work/$mode.$column"
    done
done
echo
echo "The same, measured at the second Execute in the process (the first resolved the fonts)"
awk -v s="${1}x${2}" -v n="$(awk 'NR == 1 { print $2 }' "$work/list-again")" \
    -v lw="$(cat "$work/list-again.3")" -v fw="$(cat "$work/floor-again.3")" \
    -v lc="$(cat "$work/list-again.4")" -v fc="$(cat "$work/floor-again.4")" 'BEGIN {
    printf "%-9s %9d %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f\n", s, n, lw, fw, lw / fw, lc, fc, lc / fc
}'
