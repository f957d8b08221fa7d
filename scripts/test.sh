#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the CTest suite, the install and package
# check, the sanitizer run of the streaming and hive tests, and short bounded fuzz runs of the
# parsers of untrusted input.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

"$here/scripts/setup.sh" "$here/build"
ctest --test-dir "$here/build" --output-on-failure --timeout 900 -LE bench

# The library as an application uses it: installed into a prefix and through the Debian package,
# each time with the example built against it and run headless.
"$here/scripts/check-install.sh" "$here/build"

# AddressSanitizer and LeakSanitizer over the parts that parse input and own memory.
asan_tests="test_streaming test_packages test_registry test_db_login test_database test_database_mssql tst_controls"
CMAKE_ARGS="-DCORVANE_SANITIZE=ON" SKIP_APT=1 BUILD_TYPE=Debug \
  BUILD_TARGETS="$asan_tests samplepkg needypkg nofinpkg notapackage" "$here/scripts/setup.sh" "$here/build-asan"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$here/build-asan" --output-on-failure --timeout 600 \
  -R '^(streaming|packages|registry|db_login|db_component|db_mssql|controls)$'

# The parsers of untrusted input under libFuzzer (clang), each over its seed corpus. A fixed seed
# and run count make the run repeatable, so a failure in CI is the same failure here; FUZZ_SEED
# and FUZZ_RUNS explore.
CC=clang CXX=clang++ CMAKE_ARGS="-DCORVANE_FUZZ=ON -DCORVANE_WERROR=OFF -DCMAKE_CXX_FLAGS=-fsanitize=address,fuzzer-no-link" \
  SKIP_APT=1 BUILD_TYPE=RelWithDebInfo BUILD_TARGETS="fuzz_form_reader fuzz_wsd_messages fuzz_ssrp_messages fuzz_dns_messages" "$here/scripts/setup.sh" "$here/build-fuzz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzz() {
  local name=$1 corpus=$2 runs=$3
  mkdir -p "$work/$name/corpus"
  cp "$corpus"/* "$work/$name/corpus"/
  if ! (cd "$work/$name" && QT_HASH_SEED=0 "$here/build-fuzz/bin/$name" -seed="${FUZZ_SEED:-1}" \
    -runs="${FUZZ_RUNS:-$runs}" -max_total_time=300 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 corpus >fuzz.log 2>&1); then
    tail -n 80 "$work/$name/fuzz.log"
    for crash in "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* "$work/$name"/oom-*; do
      [ -e "$crash" ] || continue
      echo "fuzz: failing input $(basename "$crash") as base64:"
      base64 "$crash"
    done
    echo "fuzz: $name FAILED"
    exit 1
  fi
  tail -n 8 "$work/$name/fuzz.log"
  echo "fuzz: $name clean"
}
fuzz fuzz_form_reader "$here/fuzz/form_reader/corpus" 1000000
fuzz fuzz_wsd_messages "$here/fuzz/wsd_messages/corpus" 300000
fuzz fuzz_ssrp_messages "$here/fuzz/ssrp_messages/corpus" 300000
fuzz fuzz_dns_messages "$here/fuzz/dns_messages/corpus" 300000
