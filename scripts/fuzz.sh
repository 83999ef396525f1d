#!/usr/bin/env bash
# Builds the libFuzzer targets in ./build-fuzz (clang, everything under
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for the given
# number of seconds (default 60), starting from the seed corpora in
# tests/fuzz/corpus/. New inputs go to build-fuzz/corpus/, findings (crash-*,
# leak-*, timeout-*) to build-fuzz/findings/; the script fails on a finding.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      TARGET: jsonxx, read (default both)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzz=${ZOP_FUZZ_BUILD_DIR:-$here/build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(jsonxx read)

jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$fuzz/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOP_FUZZ=ON \
    -DZOP_BUILD_TESTS=OFF -DZOP_BUILD_BENCH=OFF ${ZOP_CMAKE_ARGS:-}
fi
cmake --build "$fuzz" -j"$jobs" --target zop_fuzzers

mkdir -p "$fuzz/findings"
for target in "${targets[@]}"; do
  corpus=$fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "fuzz: $target for ${seconds}s"
  # A style script may run for the engine's time limit (3 s) per document.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$fuzz/bin/${target}_fuzz" "$corpus" "$here/tests/fuzz/corpus/$target" \
    -dict="$here/tests/fuzz/$target.dict" -max_total_time="$seconds" -timeout=30 -max_len=65536 \
    -artifact_prefix="$fuzz/findings/$target-" -print_final_stats=1 2>"$fuzz/$target.log" \
    || { tail -n 60 "$fuzz/$target.log"; echo "fuzz: $target found a fault (see $fuzz/findings/)"; exit 1; }
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$fuzz/$target.log" | sed "s/^/fuzz: $target /"
done
