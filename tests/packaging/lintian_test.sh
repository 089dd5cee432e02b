#!/usr/bin/env bash
# The Debian package cpack makes from this build, checked by lintian: no errors and no warnings
# (notes and pedantic hints are printed, not counted). Usage: lintian_test.sh BUILD_DIR
# Exits 77 (skipped) when lintian or dpkg-shlibdeps is not installed.
set -uo pipefail

build=$1
for tool in lintian dpkg-shlibdeps cpack; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-lintian-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The package is made in a folder of its own, as README says, not in the build folder.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
  echo "FAIL: cpack did not make the package"
  cat "$scratch/cpack.log"
  exit 1
fi
deb=$(ls "$scratch"/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || {
  echo "FAIL: cpack made no .deb"
  exit 1
}
lintian --pedantic --allow-root "$deb" >"$scratch/lintian.log" 2>&1
cat "$scratch/lintian.log"
if grep -q '^[EW]:' "$scratch/lintian.log"; then
  echo "FAIL: lintian reports errors or warnings"
  exit 1
fi

# An install into a prefix, then the uninstall target's script with its manifest: no file of
# ours is left, and folders shared with other programs stay.
prefix=$scratch/prefix
DESTDIR= cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
  echo "FAIL: cmake --install"
  cat "$scratch/install.log"
  exit 1
}
mkdir -p "$prefix/bin/someone-else" && touch "$prefix/bin/someone-else/file"
cmake -DMANIFEST="$build/install_manifest.txt" -P "$(dirname "$0")/../../cmake/Uninstall.cmake" \
  >"$scratch/uninstall.log" 2>&1
left=$(find "$prefix" -type f ! -path "$prefix/bin/someone-else/*")
if [ -n "$left" ] || [ ! -f "$prefix/bin/someone-else/file" ]; then
  echo "FAIL: uninstalling left: ${left:-the file of another program}"
  exit 1
fi
echo "all passed: no errors, no warnings; uninstalling leaves nothing of ours"
