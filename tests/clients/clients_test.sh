#!/usr/bin/env bash
# README's status-bar snippets, taken from README itself, run in the real clients and checked
# on screen: waybar (custom and image module) and i3blocks (in swaybar) under sway's headless
# backend, photographed with grim; conky and polybar under Xvfb, photographed with ImageMagick.
# Usage: clients_test.sh ZELTO_WIDGET ZELTO_DEFAULTS README waybar|i3blocks|conky|polybar
# Exits 77 (skipped) when the client or the tools of the part are missing.
set -uo pipefail

host=$1
defaults=$2
readme=$3
part=$4
domain=group.dev.zelto.ZeltoDPI

source "$(dirname "$0")/../support/session.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-clients-test.XXXXXX")
failures=0
pids=()

# A process started here and everything it started (the clients start the host themselves),
# children first.
stop_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do stop_tree "$child"; done
  kill "$1" 2>/dev/null
}

# The last started first: a client goes before its server, which would otherwise take the
# client down at once and leave the client's host behind with no parent to find it by.
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_tree "${pids[i]}"; done
  wait 2>/dev/null
  drop_scratch
}
trap cleanup EXIT


# The fenced block under `<!-- snippet: NAME -->` in README.
snippet() {
  awk -v marker="<!-- snippet: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}

# How many pixels of image $1 are within 12% of colour $2, inside the geometry $3 (WxH+X+Y).
colour_count() {
  convert "$1" -crop "$3" +repage -fuzz 12% -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null || echo 0
}

# The bounding box (WxH+X+Y) of what differs from the colour at 0,0 in image $1.
content_box() {
  convert "$1" -fuzz 4% -trim -format '%wx%h%O' info: 2>/dev/null
}

# A scratch store, English, and the programs on PATH as the snippets call them. sway refuses to
# run as root, so there everything runs as nobody, from copies nobody can reach.
export ZELTO_PREFERENCES=$scratch/prefs ZELTO_LANGUAGES=en-US
export XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config HOME=$scratch
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
mkdir -p "$scratch/prefs" "$scratch/runtime" "$scratch/config" "$scratch/bin" "$scratch/shots"
chmod 700 "$scratch/runtime"
cp "$host" "$defaults" "$scratch/bin/"
cp -R "$(dirname "$host")/ZeltoWidget.appex" "$scratch/bin/"
host=$scratch/bin/$(basename "$host")
defaults=$scratch/bin/$(basename "$defaults")
export PATH=$scratch/bin:$PATH
as=()
if [ "$(id -u)" -eq 0 ]; then
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod -R a+rX "$scratch"
  chmod -R a+rwX "$scratch/prefs"
  chown -R 65534:65534 "$scratch/runtime" "$scratch/shots" "$scratch/config"
fi

# The running state of README's example, services line and all.
store_running() {
  printf '[{"status":"reachable"},{"status":"partial"},{"status":"blocked"}]' >"$scratch/diag.json"
  "$defaults" write "$domain" qorvexVPNRunning -bool true &&
    "$defaults" write "$domain" activeStrategyName -string Balanced &&
    "$defaults" write "$domain" ZeltoDPI.lastDiagnostics.v1 -data-file "$scratch/diag.json"
}

# --- Wayland: sway's headless backend, one 1024x600 output at scale 1 -------------------------

sway_session() {
  need sway grim convert
  [ ${#as[@]} -gt 0 ] && need setpriv
  printf 'output HEADLESS-1 resolution 1024x600 scale 1\noutput HEADLESS-1 bg #404040 solid_color\n%s\n' \
    "${1:-}" >"$scratch/sway.conf"
  chmod 644 "$scratch/sway.conf"
  # Generous limits here and below: the machine may be busy and a screenshot takes a while.
  start_sway "$scratch/sway.conf" "$scratch/sway.log" 300
  pids+=($started_pid)
}

grab_wayland() { "${as[@]}" grim "$scratch/shots/$1.png" 2>/dev/null; }

# The card `render` draws for the store's state and for the other state, scaled to 64 pixels
# as the image module scales it.
expected_cards() {
  local other=$scratch/other-prefs
  rm -rf "$other" && cp -R "$scratch/prefs" "$other"
  if ZELTO_PREFERENCES=$other "$defaults" read "$domain" qorvexVPNRunning 2>/dev/null |
    grep -q 1; then
    ZELTO_PREFERENCES=$other "$defaults" write "$domain" qorvexVPNRunning -bool false
  else
    ZELTO_PREFERENCES=$other "$defaults" write "$domain" qorvexVPNRunning -bool true
  fi
  "$host" render -o "$scratch/card-now.png" &&
    ZELTO_PREFERENCES=$other "$host" render -o "$scratch/card-other.png"
}

# Pixels of card image $3, scaled to $4 pixels square, that differ from the card in region $2 of
# screenshot $1 (the region trimmed to the card's edges).
card_difference() {
  convert "$1" -crop "$2" +repage -fuzz 1% -trim +repage "$scratch/region.png" 2>/dev/null
  convert "$3" -resize "$4x$4" "$scratch/card-sized.png" &&
    convert "$scratch/region.png" "$scratch/card-sized.png" -composite "$scratch/flat.png" &&
    compare -metric AE -fuzz 12% "$scratch/region.png" "$scratch/flat.png" null: 2>&1 |
    cut -d' ' -f1
}

# Screenshot $1's region $2 shows the card of the store's state at $3 pixels square, closer to
# it than to the other state's card. $4 names the state, for the log.
shows_card() {
  expected_cards || return 1
  local now other
  now=$(card_difference "$1" "$2" "$scratch/card-now.png" "$3")
  other=$(card_difference "$1" "$2" "$scratch/card-other.png" "$3")
  echo "$4 card: $now pixels differ from it, $other from the other state's" >>"$scratch/cards.log"
  [ "${now%.*}" -lt $(($3 * $3 / 40)) ] && [ "${now%.*}" -lt "${other%.*}" ]
}

# The custom module's text in the card's colours and the image module's card, both following
# the store. The bar is 80 pixels high at the top; the image module is the rightmost one.
waybar_part() {
  need waybar
  {
    printf '{\n"layer": "top", "position": "top", "height": 80,\n'
    snippet waybar-config | sed "s|/run/user/1000|$XDG_RUNTIME_DIR|g"
    printf '}\n'
  } >"$scratch/waybar.json"
  {
    printf '* { font-family: Inter; font-size: 18px; }\n'
    printf 'window#waybar { background-color: #202020; color: #ffffff; }\n'
    snippet waybar-style
  } >"$scratch/waybar.css"
  grep -q 'custom/zelto' "$scratch/waybar.json" || fail "README has no waybar snippet"
  sway_session
  "${as[@]}" waybar -c "$scratch/waybar.json" -s "$scratch/waybar.css" \
    >"$scratch/waybar.log" 2>&1 &
  pids+=($!)

  # The image module is the rightmost, 64 pixels wide; the text stands left of it.
  local text=940x80+0+0 image=65x80+959+0
  grey_text() {
    grab_wayland bar && [ "$(colour_count "$scratch/shots/bar.png" '#8e8e93' "$text")" -gt 30 ]
  }
  wait_for 600 grey_text || fail "waybar: no grey status text in the bar"
  bar_card() { grab_wayland bar && shows_card "$scratch/shots/bar.png" "$image" 64 "$1"; }
  wait_for 300 bar_card stopped || fail "waybar: the image module does not show the stopped card"
  cp "$scratch/shots/bar.png" "$scratch/waybar-stopped.png"
  [ "$(colour_count "$scratch/waybar-stopped.png" '#30d158' "$text")" -lt 5 ] ||
    fail "waybar: green text while stopped"
  local box
  box=$(convert "$scratch/waybar-stopped.png" -crop "$image" +repage miff:- | content_box -)
  [[ $box == 64x64+* ]] || fail "waybar: the image module shows ${box:-nothing}, not a 64x64 card"

  store_running
  green_text() {
    grab_wayland bar && [ "$(colour_count "$scratch/shots/bar.png" '#30d158' "$text")" -gt 30 ]
  }
  wait_for 600 green_text || fail "waybar: the text did not turn green after the store change"
  wait_for 600 bar_card running ||
    fail "waybar: the image module still shows the stopped card"
  cp "$scratch/shots/bar.png" "$scratch/waybar-running.png"
  [ "$(colour_count "$scratch/waybar-running.png" '#8e8e93' "$text")" -lt 5 ] ||
    fail "waybar: grey text left after the store change"
}

# swaybar with i3blocks as its status command: the block's text follows the store.
i3blocks_part() {
  need i3blocks
  snippet i3blocks >"$scratch/i3blocks.conf"
  grep -q '^command=' "$scratch/i3blocks.conf" || fail "README has no i3blocks snippet"
  chmod 644 "$scratch/i3blocks.conf"
  sway_session "bar {
  position top
  font pango:Inter 14
  status_command i3blocks -c $scratch/i3blocks.conf
  colors {
    background #202020
    statusline #ffffff
  }
}"
  # The status line is at the bar's right, clear of the workspace button; its width follows
  # the words.
  text_width() {
    grab_wayland status || return 1
    convert "$scratch/shots/status.png" -crop 924x30+100+0 +repage -fill black -fuzz 30% \
      +opaque white -fill white -opaque white -trim -format '%w' info: 2>/dev/null
  }
  local stopped=0 running=0
  has_text() {
    stopped=$(text_width) && [ "${stopped:-0}" -gt 40 ] && [ "$stopped" -lt 1000 ]
  }
  wait_for 600 has_text || fail "i3blocks: no status text in swaybar"
  cp "$scratch/shots/status.png" "$scratch/i3blocks-stopped.png"
  store_running
  longer() { running=$(text_width) && [ "${running:-0}" -gt $((stopped + 100)) ]; }
  # "Disconnected" becomes "Connected · Balanced · 2/2 services available" (or the like).
  wait_for 600 longer || fail "i3blocks: the text did not follow the store ($stopped -> $running px)"
  cp "$scratch/shots/status.png" "$scratch/i3blocks-running.png"
  echo "i3blocks: text $stopped px wide when stopped, $running px when running"
}

# --- X11: Xvfb ---------------------------------------------------------------------------------

x_session() {
  need Xvfb xwininfo import convert
  start_xvfb 1024x600x24 "$scratch/xvfb.log"
  local started=$?
  pids+=($started_pid)
  [ "$started" -eq 0 ] || {
    fail "Xvfb did not start or does not answer"
    exit 1
  }
}

# conky's window holds the status line and, under it, the whole card as `render` draws it.
conky_part() {
  need conky
  x_session
  snippet conky | sed "s|/tmp/zelto-card.png|$scratch/card.png|g" >"$scratch/conky.conf"
  grep -q 'conky.text' "$scratch/conky.conf" || fail "README has no conky snippet"
  # The host beside it, started as README says.
  "$host" run -o "$scratch/card.png" >"$scratch/run.log" 2>&1 &
  pids+=($!)
  wait_for 300 test -s "$scratch/card.png" || fail "run wrote no card"
  conky -c "$scratch/conky.conf" >"$scratch/conky.log" 2>&1 &
  pids+=($!)
  window_id() { xwininfo -root -tree | awk '/"conky/ {print $1; exit}'; }
  wait_for 600 bash -c '[ -n "$(xwininfo -root -tree | grep "\"conky")" ]' ||
    fail "conky: no window"
  local window
  window=$(window_id)
  [ -n "$window" ] || return

  # Under the status line, the whole card as `render` draws it, at its size in points.
  conky_card() {
    import -window "$window" "$scratch/conky-$1.png" 2>/dev/null || return 1
    local box
    box=$(convert "$scratch/conky-$1.png" -crop +0+22 +repage -fuzz 1% -fill white \
      -opaque 'srgb(5,5,10)' -fill black +opaque white -trim -format '%wx%h%X%Y' info:)
    [[ $box == 170x170+* ]] || return 1
    local x=${box#170x170+}
    local y=${x#*+}
    x=${x%+*}
    shows_card "$scratch/conky-$1.png" "170x170+$x+$((y + 22))" 170 "$1"
  }
  wait_for 600 conky_card stopped ||
    fail "conky: the window ($(identify -format '%wx%h' "$scratch/conky-stopped.png" \
      2>/dev/null)) does not hold the whole stopped card"
  store_running
  wait_for 600 conky_card running || fail "conky: the card did not follow the store change"
  # The status line above the card: light text on conky's background.
  [ "$(colour_count "$scratch/conky-running.png" white 200x22+0+0)" -gt 30 ] ||
    fail "conky: no status line above the card"
}

# A polybar at the top of the screen with the module; its text follows the store.
polybar_part() {
  need polybar
  x_session
  {
    printf '[bar/zelto]\nwidth = 100%%\nheight = 32\nbackground = #202020\n'
    printf 'foreground = #ffffff\nfont-0 = Inter:size=14;3\nmodules-left = zelto\n\n'
    snippet polybar
  } >"$scratch/polybar.ini"
  grep -q 'custom/script' "$scratch/polybar.ini" || fail "README has no polybar snippet"
  polybar -c "$scratch/polybar.ini" zelto >"$scratch/polybar.log" 2>&1 &
  pids+=($!)
  text_width() {
    import -window root -crop 1024x32+0+0 "$scratch/polybar.png" 2>/dev/null || return 1
    convert "$scratch/polybar.png" +repage -fill black -fuzz 30% +opaque white -fill white \
      -opaque white -trim -format '%w' info: 2>/dev/null
  }
  local stopped=0 running=0
  has_text() { stopped=$(text_width) && [ "${stopped:-0}" -gt 40 ] && [ "$stopped" -lt 1000 ]; }
  wait_for 600 has_text || fail "polybar: no status text in the bar"
  cp "$scratch/polybar.png" "$scratch/polybar-stopped.png"
  store_running
  longer() { running=$(text_width) && [ "${running:-0}" -gt $((stopped + 100)) ]; }
  wait_for 600 longer || fail "polybar: the text did not follow the store ($stopped -> $running px)"
  cp "$scratch/polybar.png" "$scratch/polybar-running.png"
  echo "polybar: text $stopped px wide when stopped, $running px when running"
}

case $part in
  waybar) waybar_part ;;
  i3blocks) i3blocks_part ;;
  conky) conky_part ;;
  polybar) polybar_part ;;
  *)
    echo "unknown part '$part'"
    exit 2
    ;;
esac
# ZELTO_KEEP_SHOTS=1 keeps the screenshots of a passing run, to look at.
[ "${ZELTO_KEEP_SHOTS:-0}" = 1 ] && [ "$failures" -eq 0 ] && failures=0 && {
  cp -r "$scratch" "${scratch}-kept" && echo "screenshots kept in ${scratch}-kept"
}
[ "$failures" -eq 0 ] && echo "all passed"
[ "$failures" -eq 0 ]
