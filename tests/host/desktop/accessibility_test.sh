#!/usr/bin/env bash
# `zelto-widget show` through a real accessibility bus, as a screen reader meets it: under Xvfb
# and a private D-Bus session (at-spi2-core's bus and registry), read with pyatspi. The card
# is a push button named with the card's words, described with its action, and its "click"
# action reaches the link's handler; a store change renames it.
# Usage: accessibility_test.sh ZELTO_WIDGET ZELTO_DEFAULTS
# Exits 77 (skipped) when Xvfb, D-Bus, at-spi2-core or pyatspi is missing.
set -uo pipefail

host=$1
defaults=$2
python=/usr/bin/python3
for tool in Xvfb dbus-run-session "$python"; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
if [ ! -x /usr/libexec/at-spi-bus-launcher ] || ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "skipped: at-spi2-core or python3-pyatspi is not installed (scripts/setup.sh installs them)"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-a11y-test.XXXXXX")
export SCRATCH=$scratch HOST=$host DEFAULTS=$defaults PYTHON=$python
export ZELTO_PREFERENCES=$scratch/prefs ZELTO_LANGUAGES=en-US
mkdir -p "$scratch/prefs" "$scratch/data/applications" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# A handler for the link's scheme that writes what it was given.
printf '#!/bin/sh\necho "$1" >>"%s/opened"\n' "$scratch" >"$scratch/handler"
chmod +x "$scratch/handler"
printf '[Desktop Entry]\nType=Application\nName=Test handler\nExec=%s/handler %%u\nMimeType=x-scheme-handler/zeltodpi;\nNoDisplay=true\n' \
  "$scratch" >"$scratch/data/applications/zelto-test-handler.desktop"
printf '[Default Applications]\nx-scheme-handler/zeltodpi=zelto-test-handler.desktop\n' \
  >"$scratch/config/mimeapps.list"
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_DATA_DIRS=$scratch/none:/usr/share
export XDG_RUNTIME_DIR=$scratch/runtime GSETTINGS_BACKEND=memory
unset NO_AT_BRIDGE WAYLAND_DISPLAY

session() {
  Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp -noreset 4>"$SCRATCH/display" \
    >"$SCRATCH/xvfb.log" 2>&1 &
  local xvfb=$! deadline=$((SECONDS + 30))
  while [ ! -s "$SCRATCH/display" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
  export DISPLAY=:$(cat "$SCRATCH/display")
  "$HOST" show >"$SCRATCH/show.out" 2>"$SCRATCH/show.err" &
  local show=$!
  "$PYTHON" - <<'PY'
import json, os, subprocess, sys, time
import pyatspi

scratch, host, defaults = os.environ["SCRATCH"], os.environ["HOST"], os.environ["DEFAULTS"]
failures = []

def expected():
    words = json.loads(subprocess.run([host, "status", "--format", "json"], check=True,
                                      capture_output=True, text=True).stdout)
    parts = [words["status"], words["strategyName"]]
    if words["services"]:
        parts.append(words["services"])
    return " · ".join(parts), words["action"]

def find_card():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        found = pyatspi.findDescendant(
            app, lambda node: node is not None and node.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        if found is not None:
            return found
    return None

def wait_for(what, seconds=60):
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = what()
        except Exception:
            value = None
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.3)

# The first timeline replaces the placeholder, whose only name is the widget's.
name, description = expected()
card = wait_for(lambda: (lambda c: c if c is not None and c.name == name else None)(find_card()))
if card is None:
    c = find_card()
    print("FAIL: no push button named %r on the accessibility bus (found %r)"
          % (name, c.name if c is not None else None))
    sys.exit(1)
if card.description != description:
    failures.append("description %r, not %r" % (card.description, description))
action = card.queryAction()
names = [action.getName(i) for i in range(action.nActions)]
if names != ["click"]:
    failures.append("actions %r, not ['click']" % names)
else:
    if action.getDescription(0) != description:
        failures.append("the click is described %r, not %r" % (action.getDescription(0), description))
    action.doAction(0)
    opened = os.path.join(scratch, "opened")
    if not wait_for(lambda: os.path.exists(opened) and open(opened).read().strip()):
        failures.append("the click action opened nothing")
    elif open(opened).read().split() != ["zeltodpi://toggle"]:
        failures.append("the handler got %r" % open(opened).read())
print("before: name %r, description %r, actions %r" % (card.name, card.description, names))

# A store change renames the card.
diag = os.path.join(scratch, "diag.json")
with open(diag, "w") as f:
    f.write('[{"status":"reachable"},{"status":"partial"},{"status":"blocked"}]')
domain = "group.dev.zelto.ZeltoDPI"
for args in (["qorvexVPNRunning", "-bool", "true"], ["activeStrategyName", "-string", "Balanced"],
             ["ZeltoDPI.lastDiagnostics.v1", "-data-file", diag]):
    subprocess.run([defaults, "write", domain] + args, check=True)
name, description = expected()
renamed = wait_for(lambda: (lambda c: c if c is not None and c.name == name else None)(find_card()))
if renamed is None:
    failures.append("after the store change the name is not %r" % name)
elif renamed.description != description:
    failures.append("after the store change: description %r, not %r"
                    % (renamed.description, description))
else:
    print("after: name %r, description %r" % (renamed.name, renamed.description))
for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
PY
  local status=$?
  kill "$show" 2>/dev/null
  wait "$show" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  return $status
}
export -f session

timeout 240 dbus-run-session -- bash -c session 2>"$scratch/session.log"
status=$?
if [ "$status" -eq 0 ]; then
  rm -rf "$scratch"
  echo "all passed"
else
  echo "show's output and logs kept in $scratch"
  tail -5 "$scratch/show.err" "$scratch/session.log" 2>/dev/null
fi
exit "$status"
