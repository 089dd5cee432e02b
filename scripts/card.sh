#!/usr/bin/env bash
# Installs what is missing, builds, and shows the widget for the store as it stands: the
# timeline the host gets, and the card rendered to zelto-card.png (small) and
# zelto-card-medium.png. Extra arguments go to zelto-widget (e.g. --languages ru).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >/dev/null
"$root/scripts/build.sh" >/dev/null
bin=${ZELTO_BUILD_DIR:-$root/build}/bin
"$bin/zelto-widget" "$@" timeline
"$bin/zelto-widget" "$@" render --family small -o zelto-card.png
"$bin/zelto-widget" "$@" render --family medium -o zelto-card-medium.png
echo "card: $(pwd)/zelto-card.png and $(pwd)/zelto-card-medium.png"
