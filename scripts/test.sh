#!/usr/bin/env bash
# The whole test suite: set-up and build (scripts/setup.sh), then every
# CTest suite, then the memory-checked suites under AddressSanitizer.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh"

jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$here/build" --output-on-failure -j"$jobs"

# Libraries whose suites must also pass under AddressSanitizer.
asan=$here/build-asan
if [ ! -f "$asan/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DZOP_SANITIZE=ON -DZOP_BUILD_BENCH=OFF
fi
cmake --build "$asan" -j"$jobs" --target zop_asan_tests
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$asan" --output-on-failure -j"$jobs" -L asan
