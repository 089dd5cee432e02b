#!/usr/bin/env bash
# The tray and the notifications end to end. Usage: tray_test.sh ZELTO_WIDGET ZELTO_DEFAULTS PART
#   process: `tray` and `run --notify` as processes on a private session bus, a notification
#            server played by Python's GIO bindings;
#   waybar:  waybar's tray module under sway's headless backend shows the icon, photographed
#            with grim, and the icon follows the store.
# Exits 77 (skipped) when the part's programs are missing.
set -uo pipefail

host=$1
defaults=$2
part=${3:-process}
domain=group.dev.zelto.ZeltoDPI
python=/usr/bin/python3

source "$(dirname "$0")/../../support/session.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-tray-test.XXXXXX")
failures=0
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  drop_scratch
}
trap cleanup EXIT

export ZELTO_PREFERENCES=$scratch/prefs ZELTO_LANGUAGES=en-US
mkdir -p "$scratch/prefs" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_RUNTIME_DIR=$scratch/runtime NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

# Runs a command as the user the session runs as ("${as[@]}" is empty unless root).
as=()

start_bus() {
  start_session_bus "$scratch/bus-address"
  local started=$?
  pids+=($started_pid)
  [ "$started" -eq 0 ] || {
    fail "dbus-daemon did not start"
    exit 1
  }
}

item_name() {
  gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.ListNames 2>/dev/null | grep -o "org\.kde\.StatusNotifierItem-[0-9]*-[0-9]*"
}

process_part() {
  need dbus-daemon gdbus
  if ! "$python" -c 'from gi.repository import Gio, GLib' 2>/dev/null; then
    echo "skipped: Python's GIO bindings are not installed (scripts/setup.sh installs them)"
    exit 77
  fi
  # Without a session bus: one line and status 1.
  env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$scratch/none" DISPLAY= "$host" tray \
    >"$scratch/out" 2>"$scratch/err"
  status=$?
  [ "$status" -eq 1 ] || fail "without a bus: status $status, not 1"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "without a bus: $(cat "$scratch/err")"

  start_bus
  "$host" tray >"$scratch/tray.out" 2>"$scratch/tray.err" &
  local tray=$!
  pids+=($tray)
  wait_for 100 item_name >/dev/null || fail "tray: no item on the bus: $(cat "$scratch/tray.err")"
  local name
  name=$(item_name)
  [ "$name" = "org.kde.StatusNotifierItem-$tray-1" ] || fail "tray: the item is '$name'"
  tooltip() {
    gdbus call --session -d "$name" -o /StatusNotifierItem \
      -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>/dev/null
  }
  [[ "$(tooltip)" == *"'Disconnected', 'ZeltoDPI'"* ]] || fail "tray: tooltip $(tooltip)"
  "$defaults" write "$domain" qorvexVPNRunning -bool true
  "$defaults" write "$domain" activeStrategyName Balanced
  wait_for 20 bash -c "[[ \"\$(gdbus call --session -d $name -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip)\" == *\"'Connected', 'Balanced'\"* ]]" ||
    fail "tray: the store change did not reach the tooltip in 2 s: $(tooltip)"
  # The menu's Quit ends it with 0.
  gdbus call --session -d "$name" -o /MenuBar -m com.canonical.dbusmenu.Event 5 clicked \
    '<0>' 0 >/dev/null || fail "tray: the menu refused Quit"
  wait "$tray"
  status=$?
  [ "$status" -eq 0 ] || fail "tray: Quit ended it with $status"
  [ -s "$scratch/tray.err" ] && fail "tray: $(cat "$scratch/tray.err")"

  # SIGTERM ends it with 0 too.
  "$host" tray >"$scratch/tray2.out" 2>"$scratch/tray2.err" &
  tray=$!
  wait_for 100 item_name >/dev/null
  kill -TERM "$tray"
  wait "$tray"
  status=$?
  [ "$status" -eq 0 ] || fail "tray: SIGTERM ended it with $status"

  # run --notify: no server yet, which it says once; then a server that records each call.
  rm -f "$scratch/prefs"/*.plist
  "$host" run --notify -o "$scratch/card.png" >"$scratch/run.out" 2>"$scratch/run.err" &
  local run=$!
  pids+=($run)
  wait_for 50 test -s "$scratch/run.out"
  "$defaults" write "$domain" qorvexVPNRunning -bool true
  wait_for 50 grep -q "no notification server" "$scratch/run.err" ||
    fail "run --notify: nothing said without a server: $(cat "$scratch/run.err")"
  # Nothing but GIO for the notifications: no toolkit in the process.
  grep -E '/lib(gtk-3|gdk-3|gdk_pixbuf|wayland-|gtk-layer-shell)[^/]*\.so' "/proc/$run/maps" &&
    fail "run --notify maps the desktop's libraries (above)"
  cat >"$scratch/server.py" <<'EOF'
import sys
from gi.repository import Gio, GLib
xml = """<node><interface name="org.freedesktop.Notifications"><method name="Notify">
<arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
</method></interface></node>"""
log = open(sys.argv[1], "a", buffering=1)
count = [0]
def call(conn, sender, path, iface, method, params, invocation):
    app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
    count[0] += 1
    image = hints.get("image-data")
    size = "%dx%d" % (image[0], image[1]) if image else "none"
    log.write("%s|%d|%s|%s\n" % (app, replaces, summary, size))
    invocation.return_value(GLib.Variant("(u)", (count[0],)))
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(xml)
bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], call, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", 0, None, None)
GLib.MainLoop().run()
EOF
  "$python" "$scratch/server.py" "$scratch/notifications" 2>"$scratch/server.err" &
  pids+=($!)
  wait_for 50 bash -c "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.ListNames | grep -q org.freedesktop.Notifications"
  for step in "false|Balanced|ZeltoDPI|0|Disconnected" "false|Fast||" "true|Fast|ZeltoDPI|1|Connected · Fast" \
    "true|Fast||" "true|Balanced|ZeltoDPI|2|Connected · Balanced"; do
    IFS='|' read -r running strategy app replaces summary <<<"$step"
    before=$(cat "$scratch/notifications" 2>/dev/null | wc -l)
    "$defaults" write "$domain" qorvexVPNRunning -bool "$running"
    "$defaults" write "$domain" activeStrategyName "$strategy"
    if [ -n "$summary" ]; then
      wait_for 30 bash -c "[ \$(cat '$scratch/notifications' 2>/dev/null | wc -l) -gt $before ]" ||
        fail "run --notify: nothing for $step"
      [ "$(tail -1 "$scratch/notifications")" = "$app|$replaces|$summary|48x48" ] ||
        fail "run --notify: for $step got '$(tail -1 "$scratch/notifications")'"
    else
      sleep 0.5
      [ "$(cat "$scratch/notifications" 2>/dev/null | wc -l)" -eq "$before" ] ||
        fail "run --notify: a notification for a change of nothing people hear of ($step)"
    fi
  done
  [ "$(grep -c "notification" "$scratch/run.err")" -eq 1 ] ||
    fail "run --notify: $(cat "$scratch/run.err")"
  kill -TERM "$run"
  wait "$run" || fail "run --notify: SIGTERM did not end it with 0"

  # show --notify, on a virtual X server when there is one: the window announces as run does.
  command -v Xvfb >/dev/null || {
    echo "show --notify not checked: Xvfb is not installed"
    return
  }
  start_xvfb 800x600x24
  local started=$?
  pids+=($started_pid)
  [ "$started" -eq 0 ] || {
    fail "Xvfb did not start or does not answer"
    return
  }
  local before show
  before=$(wc -l <"$scratch/notifications")
  "$host" show --notify >"$scratch/show.out" 2>"$scratch/show.err" &
  show=$!
  pids+=($show)
  # The change must come after the window's first card, or it is the state show starts with.
  if command -v xdotool >/dev/null; then
    wait_for 300 xdotool search --name '^ZeltoDPI$' >/dev/null 2>&1 ||
      fail "show --notify: no window: $(cat "$scratch/show.err")"
  fi
  sleep 1
  "$defaults" write "$domain" qorvexVPNRunning -bool false
  wait_for 100 bash -c "[ \$(wc -l <'$scratch/notifications') -gt $before ]" ||
    fail "show --notify: nothing announced: $(cat "$scratch/show.err")"
  [ "$(tail -1 "$scratch/notifications")" = "ZeltoDPI|0|Disconnected|48x48" ] ||
    fail "show --notify: got '$(tail -1 "$scratch/notifications")'"
  kill -TERM "$show"
  wait "$show" || fail "show --notify: SIGTERM did not end it with 0"
}

# The share of the bar's pixels that are the running glyph's green, and that are the stopped
# glyph's grey ring, as "GREEN GREY" in pixels.
glyph_pixels() {
  convert "$1" -crop 1024x40+0+0 +repage txt:- | awk -F'[(),]' '
    /^[0-9]/ { r = $3; g = $4; b = $5
      if (g > r + 80 && g > 150) green++
      else if (r > 120 && r < 165 && g > 120 && g < 165 && b > 125 && b < 170) grey++ }
    END { print green + 0, grey + 0 }'
}

waybar_part() {
  need sway waybar grim convert dbus-daemon
  if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || need setpriv
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 755 "$scratch"
    chmod -R a+rwX "$scratch/prefs"
    chown 65534:65534 "$XDG_RUNTIME_DIR"
    # The build tree may sit where nobody cannot reach it: run a copy of the programs.
    mkdir -p "$scratch/bin" "$scratch/libexec/zelto-widget"
    cp "$host" "$scratch/bin/"
    cp -R "$(dirname "$host")/ZeltoWidget.appex" "$scratch/bin/"
    cp "$(dirname "$host")/../libexec/zelto-widget/zelto-widget-desktop" \
      "$scratch/libexec/zelto-widget/"
    chmod -R a+rX "$scratch/bin" "$scratch/libexec"
    host=$scratch/bin/$(basename "$host")
  fi
  mkdir -p "$scratch/shots" "$scratch/home/.config/waybar"
  printf 'output HEADLESS-1 resolution 1024x768 scale 1\nbar {\n  mode invisible\n}\n' \
    >"$scratch/sway.conf"
  cat >"$scratch/home/.config/waybar/config" <<'EOF'
{ "layer": "top", "position": "top", "height": 40, "modules-right": ["tray"],
  "tray": { "icon-size": 22, "spacing": 4 } }
EOF
  printf '* { background: #202020; border: none; }\n' >"$scratch/home/.config/waybar/style.css"
  chmod -R a+rwX "$scratch/shots" "$scratch/home"
  start_bus
  HOME=$scratch/home start_sway "$scratch/sway.conf" "$scratch/sway.log"
  pids+=($started_pid)
  export GDK_BACKEND=wayland
  HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config "${as[@]}" waybar \
    >"$scratch/waybar.log" 2>&1 &
  pids+=($!)
  shot() { "${as[@]}" grim "$scratch/shots/$1.png" 2>/dev/null; }
  bar_up() {
    shot bar && [ "$(convert "$scratch/shots/bar.png" -format '%[pixel:p{5,5}]' info:)" != \
      "$(convert "$scratch/shots/bar.png" -format '%[pixel:p{5,600}]' info:)" ]
  }
  wait_for 100 bar_up || {
    echo "skipped: waybar shows no bar here: $(tail -3 "$scratch/waybar.log")"
    exit 77
  }
  "$defaults" write "$domain" qorvexVPNRunning -bool false
  "${as[@]}" "$host" tray >"$scratch/tray.out" 2>"$scratch/tray.err" &
  pids+=($!)
  shows() {
    shot "$1" || return 1
    read -r green grey < <(glyph_pixels "$scratch/shots/$1.png")
    echo "$1: $green green, $grey grey pixels in the bar" >"$scratch/$1.count"
    if [ "$1" = running ]; then [ "$green" -ge 60 ]; else [ "$green" -eq 0 ] && [ "$grey" -ge 20 ]; fi
  }
  wait_for 100 shows stopped || fail "waybar: no stopped icon in the bar ($(cat "$scratch/stopped.count"))"
  "$defaults" write "$domain" qorvexVPNRunning -bool true
  wait_for 20 shows running || fail "waybar: the icon did not turn running in 2 s ($(cat "$scratch/running.count"))"
  "$defaults" write "$domain" qorvexVPNRunning -bool false
  wait_for 20 shows stopped || fail "waybar: the icon did not turn stopped in 2 s ($(cat "$scratch/stopped.count"))"
  cat "$scratch/running.count" "$scratch/stopped.count"
  [ -s "$scratch/tray.err" ] && fail "waybar: the tray said $(cat "$scratch/tray.err")"
}

case $part in
  process) process_part ;;
  waybar) waybar_part ;;
  *)
    echo "unknown part '$part'"
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] && echo "all passed"
[ "$failures" -eq 0 ]
