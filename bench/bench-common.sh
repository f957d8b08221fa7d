# What the benchmarks' scripts share; sourced, not run.

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A scratch folder in $work, removed when the script ends, and a private runtime folder in it for
# Qt where no session gives one.
bench_workspace() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        export XDG_RUNTIME_DIR=$work/runtime
        mkdir -m 700 "$XDG_RUNTIME_DIR"
    fi
}
