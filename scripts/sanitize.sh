#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer (clang-14) in
# ./build-asan (or $ZELTO_ASAN_DIR) and runs the whole test suite; any report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELTO_ASAN_DIR:-$root/build-asan}

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELTO_SANITIZE=address,undefined -DZELTO_WERROR=ON \
    -DZELTO_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize-ignorelist=$root/scripts/ubsan-ignore.txt"
fi
cmake --build "$build" -j "$(nproc)"

# Halt at the first report. Leaks are checked; libraries' own one-time caches are named in
# the suppressions file, never our code.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
