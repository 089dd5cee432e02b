#!/usr/bin/env bash
# Formats every C++ source with the project's .clang-format and fails when that changed anything.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
git ls-files -z -- '*.h' '*.cpp' | xargs -0 "$format" -i
git diff --exit-code --stat -- '*.h' '*.cpp'
