#!/usr/bin/env bash
# Installs what is missing, builds the two programs, and shows the widget for the store as it
# stands: the timeline the host gets on standard output, and the card rendered into
# build/card/ (small and medium). Progress goes to standard error.
#
# Usage: scripts/card.sh [--family small|medium] [RENDER OPTIONS] [GLOBAL OPTIONS]
#   --family F            render only that family (the timeline is asked for it too)
#   --scale, --appearance, --screen, --entry, --format
#                         go to `zelto-widget render`
#   anything else         goes to every zelto-widget call, e.g. --languages ru, --verbose
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELTO_BUILD_DIR:-$root/build}

families=(small medium)
render_options=()
global_options=()
format=png
while [ $# -gt 0 ]; do
  case $1 in
    --family)
      [ $# -ge 2 ] || { echo "card.sh: --family needs small or medium" >&2; exit 2; }
      families=("$2")
      shift 2
      ;;
    --format)
      [ $# -ge 2 ] || { echo "card.sh: --format needs png or svg" >&2; exit 2; }
      format=$2
      render_options+=("$1" "$2")
      shift 2
      ;;
    --scale | --appearance | --screen | --entry)
      [ $# -ge 2 ] || { echo "card.sh: $1 needs a value" >&2; exit 2; }
      render_options+=("$1" "$2")
      shift 2
      ;;
    *)
      global_options+=("$1")
      shift
      ;;
  esac
done

echo "== checking the Debian packages" >&2
"$root/scripts/setup.sh" >&2
echo "== building zelto-widget and zelto-defaults in $build" >&2
ZELTO_BUILD_TARGETS="zelto-widget zelto-defaults zelto_bundle" "$root/scripts/build.sh" >&2

widget=$build/bin/zelto-widget
out=$build/card
mkdir -p "$out"
timeline_family=()
[ ${#families[@]} -eq 1 ] && timeline_family=(--family "${families[0]}")
"$widget" "${global_options[@]}" timeline "${timeline_family[@]}"
written=()
for family in "${families[@]}"; do
  file=$out/zelto-card-$family.$format
  "$widget" "${global_options[@]}" render --family "$family" "${render_options[@]}" -o "$file"
  written+=("$file")
done
echo "card: ${written[*]}" >&2
