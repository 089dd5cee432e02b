#!/usr/bin/env bash
# The SVG card in a real browser (headless Chromium): drawn at its design size in CSS pixels,
# whatever --scale says, both in the page's layout and on the screenshot.
# Usage: browser_test.sh ZELTO_WIDGET. Exits 77 (skipped) when Chromium or ImageMagick is missing.
set -uo pipefail

host=$1
browser=$(command -v chromium || command -v chromium-browser)
if [ -z "$browser" ] || ! command -v convert >/dev/null; then
  echo "skipped: chromium or ImageMagick is not installed (scripts/setup.sh installs them)"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-browser-test.XXXXXX")
failures=0
cleanup() {
  if [ "$failures" -eq 0 ]; then rm -rf "$scratch"; else echo "page, shots and logs kept in $scratch"; fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

export ZELTO_PREFERENCES=$scratch/prefs ZELTO_LANGUAGES=en-US
"$host" render --format svg -o "$scratch/small.svg" || fail "render small.svg"
"$host" render --family medium --scale 2 --format svg -o "$scratch/medium.svg" ||
  fail "render medium.svg"
# One card a page, on white, so the screenshot's content box is the card.
for card in small medium; do
  cat >"$scratch/$card.html" <<HTML
<!doctype html><html><body style="margin:0;background:#fff">
<img id="card" src="$card.svg">
<script>
window.onload = () => {
  const box = document.getElementById('card').getBoundingClientRect();
  document.title = 'size ' + box.width + 'x' + box.height;
};
</script></body></html>
HTML
done

chrome() {
  timeout 120 "$browser" --headless --no-sandbox --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --user-data-dir="$scratch/profile" \
    --allow-file-access-from-files --virtual-time-budget=5000 --force-device-scale-factor=1 \
    "$@" 2>>"$scratch/chromium.log"
}

for expected in "small 170x170" "medium 364x170"; do
  read -r card size <<<"$expected"
  laid_out=$(chrome --dump-dom "file://$scratch/$card.html" | grep -o '<title>size [0-9.x]*' | cut -d' ' -f2)
  [ "$laid_out" = "$size" ] || fail "$card: the page lays the card out as '${laid_out:-nothing}', not $size"
  chrome --window-size=600,400 --screenshot="$scratch/$card.png" "file://$scratch/$card.html" \
    >/dev/null
  drawn=$(convert "$scratch/$card.png" -fuzz 2% -trim -format '%wx%h' info: 2>/dev/null)
  [ "$drawn" = "$size" ] || fail "$card: the screenshot shows the card ${drawn:-nowhere}, not $size"
  echo "$card: laid out $laid_out, drawn $drawn"
done
[ "$failures" -eq 0 ] && echo "all passed"
[ "$failures" -eq 0 ]
