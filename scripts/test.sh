#!/usr/bin/env bash
# The whole test suite: set-up and build (scripts/setup.sh), the house-style
# check (scripts/format.sh --check), every CTest suite, the memory-checked
# suites under AddressSanitizer, then a short run of each fuzz target
# (scripts/fuzz.sh; ZOP_FUZZ_SECONDS each, default 60, 0 to skip) where clang
# is present.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/format.sh" --check

jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$here/build" --output-on-failure -j"$jobs"

# Libraries whose suites must also pass under AddressSanitizer.
asan=$here/build-asan
if [ ! -f "$asan/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DZOP_SANITIZE=ON -DZOP_BUILD_BENCH=OFF
fi
cmake --build "$asan" -j"$jobs" --target zop_asan_tests
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$asan" --output-on-failure -j"$jobs" -L asan

seconds=${ZOP_FUZZ_SECONDS:-60}
if [ "$seconds" != 0 ] && command -v clang++ >/dev/null; then
  "$here/scripts/fuzz.sh" "$seconds"
fi
