#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, address and undefined-behaviour sanitizers) in
# ./build-fuzz (or $ZELTO_FUZZ_DIR) and runs each for a bounded time; a crash, a leak, a broken
# promise, a timeout or running out of memory fails the run and leaves the input in
# <build>/crashes. Usage: scripts/fuzz.sh [TARGET ...]; ZELTO_FUZZ_SECONDS (default 60) is the
# time for each target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELTO_FUZZ_DIR:-$root/build-fuzz}
seconds=${ZELTO_FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json preference_domain info_plist load_current_entry png_writer)

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELTO_SANITIZE=address,undefined -DZELTO_WERROR=ON \
    -DZELTO_BUILD_FUZZ=ON -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize-ignorelist=$root/scripts/ubsan-ignore.txt"
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

# Seeds: the JSON conformance documents, the committed property
# lists, the committed entry layouts, and what earlier runs found.
corpus=$build/corpus
mkdir -p "$corpus/json" "$corpus/plist" "$corpus/entry" "$build/crashes"
cp -n "$root"/tests/conformance/json/test_parsing/* "$corpus/json/"
cp -n "$root"/fuzz/corpus/plist/* "$corpus/plist/"
cp -n "$root"/fuzz/corpus/entry/* "$corpus/entry/"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
for target in "${targets[@]}"; do
  case $target in
    json) seeds=("$corpus/json") ;;
    load_current_entry) seeds=("$corpus/entry" "$corpus/json") ;;
    png_writer) seeds=() ;;
    *) seeds=("$corpus/plist") ;;
  esac
  # The first folder collects new inputs; the seed folders are only read.
  work=$build/work/$target
  mkdir -p "$work"
  regressions=()
  [ -d "$root/fuzz/regressions/$target" ] && regressions=("$root/fuzz/regressions/$target")
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/bin/fuzz_$target" "$work" "${seeds[@]}" "${regressions[@]}" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
      -artifact_prefix="$build/crashes/$target-" -print_final_stats=1 \
      2> "$build/fuzz_$target.log"; then
    echo "fuzz_$target failed; see $build/fuzz_$target.log and $build/crashes" >&2
    tail -n 40 "$build/fuzz_$target.log" >&2
    status=1
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$build/fuzz_$target.log" || true
  fi
done
exit $status
