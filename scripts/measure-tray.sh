#!/usr/bin/env bash
# Measures `zelto-widget tray` on a private session bus: steady resident memory, wake-ups while
# idle between refreshes, and the time from a store write to the item's NewIcon and NewToolTip
# signals (which is when a tray host fetches the new icon and tooltip).
# Usage: scripts/measure-tray.sh [BUILD_DIR] [IDLE_SECONDS] [TRIALS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
idle=${2:-60}
trials=${3:-10}
host=$build/bin/zelto-widget
defaults=$build/bin/zelto-defaults
domain=group.dev.zelto.ZeltoDPI

for tool in dbus-daemon dbus-monitor gdbus; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-measure-tray.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

export ZELTO_PREFERENCES=$scratch/prefs ZELTO_LANGUAGES=en-US
mkdir -p "$ZELTO_PREFERENCES"
source "$root/tests/support/session.sh"
start_session_bus "$scratch/address" || true
pids+=($started_pid)

"$host" tray 2>"$scratch/err" &
tray=$!
pids+=($tray)
item_up() {
  gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.ListNames 2>/dev/null | grep -q StatusNotifierItem
}
wait_for 100 item_up || true
# Its own program: the desktop host's, which zelto-widget replaced itself with.
sleep 2

switches() {
  local total=0
  for task in /proc/"$tray"/task/*; do
    total=$((total + $(awk '/ctxt_switches/ {s += $2} END {print s}' "$task/status")))
  done
  echo "$total"
}
before=$(switches)
sleep "$idle"
after=$(switches)
echo "steady RSS: $(awk '/VmRSS/ {print $2, $3}' /proc/"$tray"/status)"
echo "wake-ups in ${idle} s idle: $((after - before)) (all threads)"

dbus-monitor --session --profile "type='signal',interface='org.kde.StatusNotifierItem'" \
  >"$scratch/signals" 2>/dev/null &
pids+=($!)
sleep 0.5
running=false
for trial in $(seq "$trials"); do
  [ "$running" = true ] && running=false || running=true
  seen=$(wc -l <"$scratch/signals")
  start=$(date +%s.%N)
  "$defaults" write "$domain" qorvexVPNRunning -bool "$running"
  for _ in $(seq 200); do
    tail -n +$((seen + 1)) "$scratch/signals" | grep -q NewToolTip && break
    sleep 0.01
  done
  tail -n +$((seen + 1)) "$scratch/signals" | awk -v start="$start" -v trial="$trial" '
    $1 == "sig" && ($NF == "NewIcon" || $NF == "NewToolTip") {
      printf "trial %d: %s after %.1f ms\n", trial, $NF, ($2 - start) * 1000 }'
done
