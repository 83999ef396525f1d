#!/usr/bin/env bash
# Builds the concurrent-read suites in ./build-tsan with ThreadSanitizer and
# runs them (CTest label "tsan") at the full count: eight threads of 300
# reads each, from files and over HTTP (ZOP_CONCURRENT_READS overrides).
# Any report fails the run; scripts/tsan.supp only silences reports inside
# the system's uninstrumented libraries, never inside our code.
#
#   scripts/tsan.sh [CTEST ARGUMENTS...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tsan=${ZOP_TSAN_BUILD_DIR:-$here/build-tsan}

jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$tsan/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$here" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOP_SANITIZE_THREAD=ON -DZOP_BUILD_BENCH=OFF \
    "${launcher[@]}" ${ZOP_CMAKE_ARGS:-}
fi
cmake --build "$tsan" -j"$jobs" --target zop_tsan_tests

# exitcode: a test with a report fails even when its assertions pass.
export TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp second_deadlock_stack=1 halt_on_error=0 exitcode=66 ${TSAN_OPTIONS:-}"
export ZOP_CONCURRENT_READS=${ZOP_CONCURRENT_READS:-300}
ctest --test-dir "$tsan" --output-on-failure -L tsan "$@"
