#!/usr/bin/env bash
# Configures and builds the project in ./build (or $ZELTO_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELTO_BUILD_DIR:-$root/build}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELTO_WERROR=ON -DZELTO_BUILD_BENCH=ON "$@"
fi
# ZELTO_BUILD_TARGETS (space-separated) builds only those targets.
targets=()
for target in ${ZELTO_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
