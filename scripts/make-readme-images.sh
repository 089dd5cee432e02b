#!/usr/bin/env bash
# Renders the images shown in the README into docs/images: the contact sheet of every state, and
# two cards from stores made for the purpose.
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

widget gallery --scale 2 -o "$out/gallery.png"

printf '[{"status":"reachable"},{"status":"partial"},{"status":"blocked"}]' >"$prefs/diag.json"
defaults write $domain qorvexVPNRunning -bool true
defaults write $domain activeStrategyName -string Balanced
defaults write $domain ZeltoDPI.lastDiagnostics.v1 -data-file "$prefs/diag.json"
widget --languages en render --family small -o "$out/small-running-en.png"
defaults delete $domain
widget --languages ru render --family medium -o "$out/medium-stopped-ru.png"
