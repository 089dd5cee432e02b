# A desktop session of a test's own, for the shell tests and the measuring scripts (sourced):
# failed checks and the scratch folder, waiting for a condition, a virtual X server, sway's
# headless backend and a private session bus.
# Each starter leaves the id of what it started in $started_pid; the caller stops it. A caller
# that runs the session as another user puts the command for that in the array `as`.

[[ -v as ]] || as=()

# Exits 77 (skipped) unless each program is installed.
need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
      exit 77
    fi
  done
}

# A check that failed: said, and counted in $failures.
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The scratch folder, removed when every check passed, else kept (and said) for a look.
drop_scratch() {
  if [ "$failures" -eq 0 ]; then
    rm -rf "$scratch"
  else
    echo "screenshots and logs kept in $scratch"
  fi
}

# Waits up to $1 tenths of a second for the command in the remaining arguments to succeed, trying
# it again and again (a try that takes long, such as a screenshot, counts against the time); the
# status is that of its last try.
wait_for() {
  local deadline=$((${EPOCHREALTIME/[.,]/} + $1 * 100000))
  shift
  while ((${EPOCHREALTIME/[.,]/} < deadline)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# Starts Xvfb with one screen of $1 (WxHxDEPTH), its output in $2, on a display number it picks
# itself (so parallel runs never collide) and with no reset when the last client leaves (which
# would refuse the next one for a moment). Exports DISPLAY and unsets WAYLAND_DISPLAY once the
# server answers (asked with xwininfo, where it is installed); 1 when it does not start or
# answer within ten seconds.
start_xvfb() {
  local screen=$1 log=${2:-/dev/null} number
  number=$(mktemp "${TMPDIR:-/tmp}/zelto-display.XXXXXX")
  Xvfb -displayfd 4 -screen 0 "$screen" -nolisten tcp -noreset 4>"$number" >"$log" 2>&1 &
  started_pid=$!
  wait_for 100 test -s "$number" || {
    rm -f "$number"
    return 1
  }
  export DISPLAY=:$(cat "$number")
  rm -f "$number"
  unset WAYLAND_DISPLAY
  command -v xwininfo >/dev/null || return 0
  wait_for 100 xwininfo -root >/dev/null 2>&1
}

# Starts sway's headless backend (drawing in software, with no input devices) with the
# configuration $1 and its output in $2, as "${as[@]}", and waits up to $3 tenths of a second
# (default 100) for its socket in XDG_RUNTIME_DIR. Exports WAYLAND_DISPLAY and unsets DISPLAY;
# exits 77 (skipped) when it does not start, as on machines where it cannot.
start_sway() {
  local config=$1 log=$2 tenths=${3:-100} socket=
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as[@]}" sway -c "$config" >"$log" 2>&1 &
  started_pid=$!
  sway_socket() {
    socket=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* 2>/dev/null | grep -v lock | head -1)
    [ -n "$socket" ]
  }
  if ! wait_for "$tenths" sway_socket; then
    echo "skipped: sway's headless backend does not start here: $(tail -1 "$log")"
    kill "$started_pid" 2>/dev/null
    exit 77
  fi
  export WAYLAND_DISPLAY=$socket
  unset DISPLAY
}

# Starts a private session bus, as "${as[@]}", writing its address to $1. Exports
# DBUS_SESSION_BUS_ADDRESS; 1 when it does not start within five seconds.
start_session_bus() {
  "${as[@]}" dbus-daemon --session --nofork --print-address=1 >"$1" 2>/dev/null &
  started_pid=$!
  wait_for 50 test -s "$1" || return 1
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$1")
  export DBUS_SESSION_BUS_ADDRESS
}
