#!/usr/bin/env bash
# Renders the cards shown in the README into docs/images, from stores made for the purpose.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${ZELTO_BUILD_DIR:-$root/build}/bin
out=$root/docs/images
mkdir -p "$out"
prefs=$(mktemp -d)
trap 'rm -rf "$prefs"' EXIT
domain=group.dev.zelto.ZeltoDPI
defaults() { "$bin/zelto-defaults" --preferences "$prefs" "$@"; }
widget() { "$bin/zelto-widget" --preferences "$prefs" "$@"; }
printf '[{"status":"reachable"},{"status":"partial"},{"status":"blocked"}]' >"$prefs/diag.json"

for state in running stopped; do
  if [ "$state" = running ]; then
    defaults write $domain qorvexVPNRunning -bool true
    defaults write $domain activeStrategyName -string Balanced
    defaults write $domain ZeltoDPI.lastDiagnostics.v1 -data-file "$prefs/diag.json"
  else
    defaults delete $domain
  fi
  for family in small medium; do
    widget --languages en render --family $family -o "$out/$family-$state-en.png"
    widget --languages ru render --family $family -o "$out/$family-$state-ru.png"
  done
done
for family in small medium; do
  widget --languages en render --family $family --entry placeholder -o "$out/$family-placeholder.png"
done
