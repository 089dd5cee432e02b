#!/usr/bin/env bash
# The desktop host end to end: `zelto-widget show` under a virtual X server driven with
# xdotool, under weston's headless Wayland backend, and under sway's headless backend for the
# layer-shell protocol; photographed with ImageMagick's import or grim. Usage: show_test.sh ZELTO_WIDGET ZELTO_DEFAULTS [x11|wayland|layer-shell]
# Exits 77 (skipped) when the server or the tools of the part are missing.
set -uo pipefail

host=$1
defaults=$2
part=${3:-x11}
domain=group.dev.zelto.ZeltoDPI

source "$(dirname "$0")/../../support/session.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-show-test.XXXXXX")
failures=0
server_pid=
show_pid=

cleanup() {
  [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null
  drop_scratch
}
trap cleanup EXIT

# A scratch store, English, and a handler for the link's scheme that writes what it was given.
export ZELTO_PREFERENCES=$scratch/prefs ZELTO_LANGUAGES=en-US
mkdir -p "$scratch/prefs" "$scratch/data/applications" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
cat >"$scratch/handler" <<EOF
#!/bin/sh
echo "\$1" >>"$scratch/opened"
echo "\${GDK_GL-unset}" >>"$scratch/handler-env"
EOF
chmod +x "$scratch/handler"
cat >"$scratch/data/applications/zelto-test-handler.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test handler
Exec=$scratch/handler %u
MimeType=x-scheme-handler/zeltodpi;
NoDisplay=true
EOF
printf '[Default Applications]\nx-scheme-handler/zeltodpi=zelto-test-handler.desktop\n' \
  >"$scratch/config/mimeapps.list"
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_DATA_DIRS=$scratch/none
export XDG_RUNTIME_DIR=$scratch/runtime
# No accessibility bus here; GTK would otherwise warn about it on every start.
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

opened_count() { [ -f "$scratch/opened" ] && wc -l <"$scratch/opened" || echo 0; }
opened_at_least() { [ "$(opened_count)" -ge "$1" ]; }


alive() { kill -0 "$show_pid" 2>/dev/null; }

stop_show() {
  kill -TERM "$show_pid" 2>/dev/null
  wait "$show_pid"
  local status=$?
  show_pid=
  return $status
}

# The screenshot matches `render` of the same entry up to anti-aliasing noise: the render is
# laid over the screenshot (so the corners outside the outline, which an uncomposited X server
# cannot show as transparent, compare as equal). The window's surface sets glyph edges through
# the X server, so edges may differ a little: no channel by more than 48/255, and at most 0.5%
# of the pixels by more than 3%. A wrong entry, size or scale differs far more.
matches_render() {
  local shot=$1 scale=$2 name=$3
  "$host" render --scale "$scale" -o "$scratch/$name-expected.png" || return 1
  convert "$shot" "$scratch/$name-expected.png" -composite "$scratch/$name-flat.png" || return 1
  local peak differing pixels
  peak=$(compare -metric PAE "$shot" "$scratch/$name-flat.png" null: 2>&1 | cut -d' ' -f1)
  differing=$(compare -metric AE -fuzz 3% "$shot" "$scratch/$name-flat.png" null: 2>&1)
  pixels=$(identify -format '%[fx:w*h]' "$shot")
  echo "$name: peak difference $peak/65535, $differing of $pixels pixels differ"
  [ "${peak%.*}" -le $((48 * 257)) ] && [ "$differing" -le $((pixels / 200)) ]
}

# One pixel as "R,G,B" (0-255), whatever colour type the file was stored in.
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2}.r+0.5)],%[fx:int(255*p{$2}.g+0.5)],%[fx:int(255*p{$2}.b+0.5)]" info:
}

window_id() { xdotool search --name '^ZeltoDPI$' 2>/dev/null | head -1; }
has_window() { [ -n "$(window_id)" ]; }

x11_part() {
  need Xvfb xdotool xwininfo xprop import convert compare identify
  start_xvfb 1024x768x24 "$scratch/xvfb.log" || {
    server_pid=$started_pid
    fail "Xvfb did not start or does not answer"
    return
  }
  server_pid=$started_pid

  # Without any display: one line and status 1.
  env -u DISPLAY -u WAYLAND_DISPLAY "$host" show >"$scratch/out" 2>"$scratch/err"
  status=$?
  [ "$status" -eq 1 ] || fail "without a display: status $status, not 1"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "without a display: $(cat "$scratch/err")"

  # Bad options: the usage status, before any window.
  for bad in "--anchor middle" "--anchor" "--margin -1" "--margin abc" "--margin 1.5" \
    "--margin ''" "--margin +1" "--margin ' 1'" "--margin 1 --margin 2" "--family large"; do
    eval "\"$host\" show $bad" >"$scratch/out" 2>"$scratch/err"
    status=$?
    [ "$status" -eq 2 ] || fail "show $bad: status $status, not 2"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "show $bad: $(cat "$scratch/err")"
  done

  # A margin or a scale the screen has no room for: the card stays whole on the screen and is
  # drawn, with one line saying what was used instead. Each case: GDK_SCALE, options, the
  # window's WxH+X+Y, the scale it is drawn at, and the line.
  while IFS='|' read -r scale options geometry drawn message; do
    GDK_SCALE=$scale "$host" show $options >"$scratch/fit.out" 2>"$scratch/fit.err" &
    show_pid=$!
    if wait_for 100 has_window; then
      window=$(window_id)
      sleep 0.5
      got=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x=$4}
        /Absolute upper-left Y:/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
        END {print w "x" h "+" x "+" y}')
      [ "$got" = "$geometry" ] || fail "GDK_SCALE=$scale show $options: at $got, not $geometry"
      import -window "$window" "$scratch/fit.png"
      if [ "$drawn" -le 3 ]; then
        matches_render "$scratch/fit.png" "$drawn" "fit-$scale" ||
          fail "GDK_SCALE=$scale show $options: the window does not show the card"
      else
        # render draws scales 1 to 3 only: here the card's anti-aliased text must be there.
        colours=$(identify -format '%k' "$scratch/fit.png")
        [ "$colours" -gt 50 ] || fail "GDK_SCALE=$scale show $options: $colours colours drawn"
      fi
    else
      fail "GDK_SCALE=$scale show $options: no window appeared"
    fi
    stop_show || fail "GDK_SCALE=$scale show $options: SIGTERM did not end it with 0"
    [ "$(grep '^zelto-widget:' "$scratch/fit.err")" = "$message" ] ||
      fail "GDK_SCALE=$scale show $options: said '$(cat "$scratch/fit.err")'"
  done <<CASES
1|--margin 10000 --anchor bottom-left|170x170+598+0|1|zelto-widget: --margin 10000 would put the card off the screen; it is placed 598 from the edges instead
20||680x680+280+64|4|zelto-widget: the display's scale 20 makes the card larger than the screen; it is shown at scale 4
CASES

  # Per scale: where to put it, and where that is in pixels on the 1024x768 screen.
  for placing in "1 bottom-right 10 844,588" "2 top-left 5 10,10"; do
    read -r scale anchor margin corner <<<"$placing"
    rm -f "$scratch/prefs"/*.plist "$scratch/opened" "$scratch/handler-env"
    GDK_SCALE=$scale "$host" show --anchor "$anchor" --margin "$margin" \
      >"$scratch/show-$scale.out" 2>"$scratch/show-$scale.err" &
    show_pid=$!
    if ! wait_for 100 has_window; then
      fail "scale $scale: no window appeared"
      stop_show
      continue
    fi
    window=$(window_id)
    "$host" render --scale "$scale" -o "$scratch/size.png"
    want=$(identify -format '%wx%h' "$scratch/size.png")
    got=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    [ "$got" = "$want" ] || fail "scale $scale: window is $got, render is $want"
    got=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x "," y}')
    [ "$got" = "$corner" ] || fail "scale $scale: $anchor, margin $margin: at $got, not $corner"
    # A desktop widget's manners, as hints to the window manager: undecorated, below other
    # windows, on every workspace, in neither the task bar nor the switcher.
    xprop -id "$window" >"$scratch/xprop-$scale"
    for hint in _NET_WM_STATE_BELOW _NET_WM_STATE_STICKY _NET_WM_STATE_SKIP_TASKBAR \
      _NET_WM_STATE_SKIP_PAGER "_NET_WM_DESKTOP(CARDINAL) = 4294967295" \
      "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0"; do
      grep -qF "$hint" "$scratch/xprop-$scale" || fail "scale $scale: no $hint"
    done
    # Let the first timeline reach the screen before photographing it.
    sleep 0.5
    import -window "$window" "$scratch/stopped-$scale.png"
    matches_render "$scratch/stopped-$scale.png" "$scale" "stopped-$scale" ||
      fail "scale $scale: the window does not show what render draws"

    # A click at the centre opens the link; one in a transparent corner does not.
    read -r w h < <(echo "${want/x/ }")
    xdotool mousemove --window "$window" $((w / 2)) $((h / 2)) click 1
    wait_for 50 opened_at_least 1 || fail "scale $scale: the click opened nothing"
    [ "$(head -1 "$scratch/opened" 2>/dev/null)" = "zeltodpi://toggle" ] ||
      fail "scale $scale: the handler got '$(head -1 "$scratch/opened" 2>/dev/null)'"
    # The handler runs in the session's environment, not in what the host set for itself.
    [ "$(head -1 "$scratch/handler-env" 2>/dev/null)" = "unset" ] ||
      fail "scale $scale: the handler saw GDK_GL=$(head -1 "$scratch/handler-env" 2>/dev/null)"
    xdotool mousemove --window "$window" 1 1 click 1
    sleep 0.5
    [ "$(opened_count)" -eq 1 ] || fail "scale $scale: a click in the corner opened a link"

    # A store change is on screen within 2 seconds.
    "$defaults" write "$domain" qorvexVPNRunning -bool true
    "$host" render --scale "$scale" -o "$scratch/running-expected.png"
    shows_running() {
      import -window "$window" "$scratch/running-$scale.png" 2>/dev/null &&
        matches_render "$scratch/running-$scale.png" "$scale" "running-$scale" >/dev/null
    }
    wait_for 20 shows_running || fail "scale $scale: the store change was not shown in 2 s"

    if [ "$scale" -eq 1 ]; then
      # Keyboard: the focused card opens its link on Enter and on Space.
      xdotool windowfocus --sync "$window" key Return
      wait_for 50 opened_at_least 2 || fail "Enter opened nothing"
      # One activation at a time: the next one counts once the last has settled.
      sleep 0.7
      xdotool key space
      wait_for 50 opened_at_least 3 || fail "Space opened nothing"
      # A storm of clicks starts one handler at a time, not one per click.
      sleep 0.7
      xdotool mousemove --window "$window" 80 80 click --repeat 200 --delay 2 1
      sleep 1
      [ "$(opened_count)" -le 6 ] || fail "200 clicks opened $(($(opened_count) - 3)) links"
    fi

    stop_show
    status=$?
    [ "$status" -eq 0 ] || fail "scale $scale: SIGTERM ended it with $status"
    # Our own complaints start with the program's name; the toolkit's notes are not checked.
    grep -q '^zelto-widget:' "$scratch/show-$scale.err" &&
      fail "scale $scale: $(cat "$scratch/show-$scale.err")"
  done

  # No handler for the scheme: one line naming it, and the window carries on.
  XDG_CONFIG_HOME=$scratch/none XDG_DATA_HOME=$scratch/none "$host" show --anchor top-left \
    >"$scratch/nohandler.out" 2>"$scratch/nohandler.err" &
  show_pid=$!
  if wait_for 100 has_window; then
    xdotool mousemove --window "$(window_id)" 80 80 click 1
    wait_for 50 grep -q "x-scheme-handler/zeltodpi" "$scratch/nohandler.err" ||
      fail "no handler: nothing said ($(cat "$scratch/nohandler.err"))"
    sleep 0.3
    alive || fail "no handler: the window ended"
  else
    fail "no handler: no window appeared"
  fi
  stop_show || fail "no handler: SIGINT or SIGTERM did not end it with 0"

  # A registered handler that cannot start (its program is missing): one line naming it and
  # why, not that there is none.
  mkdir -p "$scratch/broken/applications" "$scratch/broken-config"
  printf '[Desktop Entry]\nType=Application\nName=Broken handler\nExec=%s %%u\nMimeType=x-scheme-handler/zeltodpi;\n' \
    "$scratch/no-such-handler" >"$scratch/broken/applications/broken.desktop"
  printf '[Default Applications]\nx-scheme-handler/zeltodpi=broken.desktop\n' \
    >"$scratch/broken-config/mimeapps.list"
  XDG_DATA_HOME=$scratch/broken XDG_CONFIG_HOME=$scratch/broken-config "$host" show \
    --anchor top-left >"$scratch/broken.out" 2>"$scratch/broken.err" &
  show_pid=$!
  if wait_for 100 has_window; then
    xdotool mousemove --window "$(window_id)" 80 80 click 1
    want="zelto-widget: cannot start Broken handler (broken.desktop) for zeltodpi://toggle: its program '$scratch/no-such-handler' is not found"
    wait_for 50 grep -qxF "$want" "$scratch/broken.err" ||
      fail "broken handler: said $(cat "$scratch/broken.err")"
    alive || fail "broken handler: the window ended"
  else
    fail "broken handler: no window appeared"
  fi
  stop_show || fail "broken handler: SIGTERM did not end it with 0"

  # A handler that hangs: the window still follows the store meanwhile.
  mkdir -p "$scratch/hang/applications" "$scratch/hang-config"
  printf '#!/bin/sh\nsleep 5\n' >"$scratch/hang/stall"
  chmod +x "$scratch/hang/stall"
  printf '[Desktop Entry]\nType=Application\nName=Stall\nExec=%s %%u\n' \
    "$scratch/hang/stall" >"$scratch/hang/applications/stall.desktop"
  printf '[Default Applications]\nx-scheme-handler/zeltodpi=stall.desktop\n' \
    >"$scratch/hang-config/mimeapps.list"
  rm -f "$scratch/prefs"/*.plist
  XDG_DATA_HOME=$scratch/hang XDG_CONFIG_HOME=$scratch/hang-config "$host" show \
    >"$scratch/hang.out" 2>"$scratch/hang.err" &
  show_pid=$!
  if wait_for 100 has_window; then
    window=$(window_id)
    sleep 0.5
    xdotool mousemove --window "$window" 80 80 click 1
    sleep 0.3
    import -window "$window" "$scratch/hang-before.png"
    "$defaults" write "$domain" qorvexVPNRunning -bool true
    changed() {
      import -window "$window" "$scratch/hang-after.png" 2>/dev/null &&
        [ "$(compare -metric AE "$scratch/hang-before.png" "$scratch/hang-after.png" null: 2>&1)" != 0 ]
    }
    wait_for 20 changed || fail "hanging handler: the store change was not shown in 2 s"
  else
    fail "hanging handler: no window appeared"
  fi
  stop_show || fail "hanging handler: SIGTERM did not end it with 0"

  # The display going away ends it with 1 and a message, not a crash.
  "$host" show >"$scratch/gone.out" 2>"$scratch/gone.err" &
  show_pid=$!
  wait_for 100 has_window
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null
  server_pid=
  wait_for 50 bash -c "! kill -0 $show_pid 2>/dev/null"
  wait "$show_pid"
  status=$?
  show_pid=
  [ "$status" -eq 1 ] || fail "display gone: status $status, not 1"
  [ -s "$scratch/gone.err" ] || fail "display gone: no message"
}

wayland_part() {
  need weston
  weston --backend=headless-backend.so --socket=zelto-test --idle-time=0 \
    >"$scratch/weston.log" 2>&1 &
  server_pid=$!
  if ! wait_for 100 test -S "$XDG_RUNTIME_DIR/zelto-test"; then
    echo "skipped: weston's headless backend does not start here"
    exit 77
  fi
  export WAYLAND_DISPLAY=zelto-test GDK_BACKEND=wayland
  unset DISPLAY
  "$host" show --anchor bottom-left --margin 8 >"$scratch/wl.out" 2>"$scratch/wl.err" &
  show_pid=$!
  # Connected once it holds a socket; then give it a moment to map its surface.
  wait_for 100 bash -c "ls -l /proc/$show_pid/fd 2>/dev/null | grep -q socket"
  sleep 1
  alive || fail "wayland: it ended early: $(cat "$scratch/wl.err")"
  "$defaults" write "$domain" qorvexVPNRunning -bool true
  sleep 0.5
  alive || fail "wayland: it ended on a store change: $(cat "$scratch/wl.err")"
  stop_show
  status=$?
  [ "$status" -eq 0 ] || fail "wayland: SIGTERM ended it with $status: $(cat "$scratch/wl.err")"

  # The compositor going away ends it with 1 and a message.
  "$host" show >"$scratch/wl-gone.out" 2>"$scratch/wl-gone.err" &
  show_pid=$!
  sleep 1
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null
  server_pid=
  wait "$show_pid"
  status=$?
  show_pid=
  [ "$status" -eq 1 ] || fail "wayland gone: status $status, not 1"
  [ -s "$scratch/wl-gone.err" ] || fail "wayland gone: no message"
}

# Layer shell, on a compositor that has it (sway's headless backend, drawing in software), at
# output scale 2: the card sits in the chosen corner at the margin, transparent outside its
# outline, and matches `render --scale 2`. sway refuses to run as root, so as root the
# compositor, the host and the screenshots run as nobody.
layer_shell_part() {
  need sway grim convert compare identify
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || need setpriv
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 755 "$scratch"
    chmod -R a+rwX "$scratch/prefs"
    chown 65534:65534 "$XDG_RUNTIME_DIR"
    mkdir -p "$scratch/shots"
    chown 65534:65534 "$scratch/shots"
    # The build tree may sit where nobody cannot reach it (a private temporary folder): run a
    # copy of the programs (the desktop host's where zelto-widget looks for it) with the bundle.
    mkdir -p "$scratch/bin"
    cp "$host" "$scratch/bin/"
    cp -R "$(dirname "$host")/ZeltoWidget.appex" "$scratch/bin/"
    cp -R "$(dirname "$host")/../libexec" "$scratch/"
    chmod -R a+rX "$scratch/bin" "$scratch/libexec"
    host=$scratch/bin/$(basename "$host")
  fi
  mkdir -p "$scratch/shots"
  printf 'output HEADLESS-1 resolution 1024x768 scale 2\n' >"$scratch/sway.conf"
  chmod 644 "$scratch/sway.conf"
  HOME=$scratch start_sway "$scratch/sway.conf" "$scratch/sway.log"
  server_pid=$started_pid
  export GDK_BACKEND=wayland
  "${as[@]}" "$host" show --anchor bottom-right --margin 20 >"$scratch/ls.out" 2>"$scratch/ls.err" &
  show_pid=$!
  # 170x170 points at scale 2, 20 points from the bottom-right corner of a 512x384 output;
  # photographed until the card is there (a slow start, as under the sanitizers, takes a while).
  card_is_up() {
    "${as[@]}" grim "$scratch/shots/screen.png" 2>/dev/null &&
      convert "$scratch/shots/screen.png" -crop 340x340+644+388 +repage "$scratch/ls-card.png" &&
      [ "$(pixel "$scratch/ls-card.png" 170,170)" != "$(pixel "$scratch/shots/screen.png" 10,10)" ]
  }
  wait_for 100 card_is_up || fail "layer shell: nothing drawn in the corner"
  sleep 0.5
  card_is_up
  alive || fail "layer shell: it ended early: $(cat "$scratch/ls.err")"
  matches_render "$scratch/ls-card.png" 2 "layer-shell" ||
    fail "layer shell: the corner does not hold the card as render draws it"
  [ "$(pixel "$scratch/ls-card.png" 0,0)" = "$(pixel "$scratch/shots/screen.png" 10,10)" ] ||
    fail "layer shell: the card's corner is not transparent"
  grep -qi "layer shell" "$scratch/ls.err" && fail "layer shell: $(cat "$scratch/ls.err")"
  stop_show
  status=$?
  [ "$status" -eq 0 ] || fail "layer shell: SIGTERM ended it with $status: $(cat "$scratch/ls.err")"
}

case $part in
  x11) x11_part ;;
  wayland) wayland_part ;;
  layer-shell) layer_shell_part ;;
  *)
    echo "unknown part '$part'"
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] && echo "all passed"
[ "$failures" -eq 0 ]
