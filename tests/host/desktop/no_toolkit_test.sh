#!/usr/bin/env bash
# Only the desktop host loads the GUI toolkit: a running `run` maps no GTK, GDK or Wayland
# library, and no X library beyond those that cairo itself links. In a build without the desktop, `show` is still listed and says in one line, with
# status 1, that there is none. Usage: no_toolkit_test.sh ZELTO_WIDGET ON|OFF
set -uo pipefail

host=$1
desktop=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-no-toolkit.XXXXXX")
run_pid=
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

export ZELTO_PREFERENCES=$scratch/prefs ZELTO_LANGUAGES=en-US
mkdir -p "$scratch/prefs"

"$host" run -o "$scratch/card.png" >"$scratch/run.out" 2>"$scratch/run.err" &
run_pid=$!
for ((i = 0; i < 200; i++)); do
  [ -s "$scratch/run.out" ] && break
  sleep 0.05
done
if [ ! -s "$scratch/run.out" ]; then
  fail "run printed no refresh: $(cat "$scratch/run.err")"
else
  cp "/proc/$run_pid/maps" "$scratch/maps"
  awk '$6 ~ /\.so/ {print $6}' "$scratch/maps" | sort -u >"$scratch/libraries"
  # The map is the running program's: the renderer's libraries are there.
  cairo=$(grep '/libcairo\.so' "$scratch/libraries" | head -1)
  [ -n "$cairo" ] || fail "run's map holds no cairo; is it the right one?"
  if grep -E '/lib(gtk-3|gdk-3|gdk_pixbuf|wayland-|gtk-layer-shell)[^/]*\.so' \
    "$scratch/libraries"; then
    fail "run maps the desktop's libraries (above)"
  fi
  # Debian's cairo links Xlib and XCB for its own X backend, so they come with any program that
  # draws with cairo; run may map no other X library than those.
  if [ -n "$cairo" ]; then
    ldd "$cairo" | awk '$3 ~ /^\// {print $3}' | xargs -r -n1 readlink -f | sort -u >"$scratch/cairo"
    grep -E '/lib(X|xcb)[^/]*\.so' "$scratch/libraries" | xargs -r -n1 readlink -f | sort -u |
      comm -23 - "$scratch/cairo" >"$scratch/extra-x"
    [ ! -s "$scratch/extra-x" ] || fail "run maps X libraries that cairo does not: $(tr "\n" " " <"$scratch/extra-x")"
  fi
fi
kill -TERM "$run_pid" 2>/dev/null
wait "$run_pid"
status=$?
run_pid=
[ "$status" -eq 0 ] || fail "run ended with status $status on SIGTERM"

"$host" --help >"$scratch/help" || fail "--help failed"
grep -q '^  show ' "$scratch/help" || fail "--help does not list show"
if [ "$desktop" = OFF ]; then
  "$host" show >"$scratch/out" 2>"$scratch/err"
  status=$?
  [ "$status" -eq 1 ] || fail "show without the desktop: status $status, not 1"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q 'no desktop' "$scratch/err" ||
    fail "show without the desktop said: $(cat "$scratch/err")"
  [ ! -s "$scratch/out" ] || fail "show without the desktop printed: $(cat "$scratch/out")"
fi

[ "$failures" -eq 0 ] && echo "ok"
exit $((failures > 0))
