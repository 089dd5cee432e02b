#!/usr/bin/env bash
# Measures `zelto-widget show` on a virtual X server: steady resident memory, CPU time and
# wake-ups while idle between refreshes, and the time from a store change to the new frame on
# screen. Usage: scripts/measure-show.sh [BUILD_DIR] [IDLE_SECONDS] [TRIALS]
# Figures go to standard output; docs/performance.md records them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
idle=${2:-60}
trials=${3:-10}
host=$build/bin/zelto-widget
defaults=$build/bin/zelto-defaults
domain=group.dev.zelto.ZeltoDPI

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-measure.XXXXXX")
server=
show=
cleanup() {
  [ -n "$show" ] && kill "$show" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

export ZELTO_PREFERENCES=$scratch/prefs ZELTO_LANGUAGES=en-US NO_AT_BRIDGE=1
mkdir -p "$ZELTO_PREFERENCES"
source "$root/tests/support/session.sh"
start_xvfb 1024x768x24 || true
server=$started_pid

"$host" show --anchor top-left --margin 0 2>"$scratch/err" &
show=$!
window_found() { window=$(xdotool search --name '^ZeltoDPI$' 2>/dev/null | head -1) && [ -n "$window" ]; }
wait_for 100 window_found || true
sleep 3

# Sums a field of /proc/PID/task/*/status over the process's threads.
thread_sum() { cat /proc/"$show"/task/*/status | awk -v f="$1:" '$1 == f {s += $2} END {print s}'; }
cpu_ticks() { awk '{print $14 + $15}' /proc/"$show"/stat; }

rss=$(awk '/VmRSS:/ {print $2}' /proc/"$show"/status)
threads=$(ls /proc/"$show"/task | wc -l)
ticks0=$(cpu_ticks)
wakes0=$(($(thread_sum voluntary_ctxt_switches) + $(thread_sum nonvoluntary_ctxt_switches)))
sleep "$idle"
ticks1=$(cpu_ticks)
wakes1=$(($(thread_sum voluntary_ctxt_switches) + $(thread_sum nonvoluntary_ctxt_switches)))
hz=$(getconf CLK_TCK)

echo "steady RSS: $((rss / 1024)) MiB ($rss KiB), $threads threads"
echo "idle for $idle s: CPU $(awk -v t=$((ticks1 - ticks0)) -v hz="$hz" 'BEGIN {printf "%.2f", t / hz}') s," \
  "context switches (all threads): $((wakes1 - wakes0))"

# Store change to frame: flip the running flag and photograph the window until it changes.
latencies=()
state=true
for _ in $(seq "$trials"); do
  import -window "$window" "$scratch/before.png"
  before=$(md5sum <"$scratch/before.png")
  start=$(date +%s%N)
  "$defaults" write "$domain" qorvexVPNRunning -bool "$state"
  while :; do
    import -window "$window" "$scratch/after.png"
    [ "$(md5sum <"$scratch/after.png")" != "$before" ] && break
    [ $(($(date +%s%N) - start)) -gt 5000000000 ] && break
  done
  latencies+=($((($(date +%s%N) - start) / 1000000)))
  [ "$state" = true ] && state=false || state=true
  sleep 0.5
done
printf '%s\n' "${latencies[@]}" | sort -n | awk '{a[NR] = $1} END {
  printf "store change to frame over %d trials: median %d ms, worst %d ms\n", NR, a[int((NR + 1) / 2)], a[NR]}'
grep -q '^zelto-widget:' "$scratch/err" && cat "$scratch/err" >&2
rss=$(awk '/VmRSS:/ {print $2}' /proc/"$show"/status)
echo "RSS after the trials: $((rss / 1024)) MiB"
