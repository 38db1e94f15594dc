#!/usr/bin/env bash
# End-to-end test of the viewer on a real X server with a window manager
# (Xvfb + openbox): the window starts iconic, is restored, a region is picked
# with the keyboard and shown, and a broken file gives a title with "不完整".
# No settings file is written. Usage: scripts/x11_e2e.sh [path/to/tollgrove]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/app/tollgrove}"
for tool in Xvfb openbox xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "x11_e2e: $tool missing (run scripts/setup.sh)"; exit 1; }
done
[ -x "$bin" ] || { echo "x11_e2e: $bin not built"; exit 1; }

work="$(mktemp -d /tmp/tollgrove_e2e_XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "x11_e2e: FAILED: $*"; [ -f "$work/app.err" ] && sed 's/^/  app: /' "$work/app.err"; exit 1; }

# A display number nobody uses.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# The program sees a fresh home: nothing may appear in it.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# Waits for a window whose whole name matches the pattern $1; prints its id.
find_window() {
  for _ in $(seq 100); do
    local id
    id="$(xdotool search --name "^$1\$" 2>/dev/null | head -1 || true)"
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}
# Waits until window $1 has WM_STATE $2 (Iconic, Normal).
wait_state() {
  for _ in $(seq 100); do
    xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: $2" && return 0
    sleep 0.1
  done
  return 1
}

# 1. A good file: iconic at start, restored, a region picked with the keys.
cp examples/precinct.clt "$work/precinct.clt"
TOLLGROVE_TRACE=1 "$bin" "$work/precinct.clt" 2>"$work/app.err" &
app=$!
pids+=($app)
win="$(find_window 'precinct\.clt - Tollgrove')" || fail "no window titled 'precinct.clt - Tollgrove'"
wait_state "$win" Iconic || fail "the window did not start iconic: $(xprop -id "$win" WM_STATE)"
echo "x11_e2e: window $win started iconic"
xdotool windowactivate --sync "$win" || true
wait_state "$win" Normal || fail "the window was not restored"
echo "x11_e2e: restored"
# The first tab stop is "打开"; two tabs reach the region list (its first
# row current); Down picks the next region, Up the one before.
sleep 0.3
xdotool key --clearmodifiers --delay 80 Tab Tab Down Up
for _ in $(seq 50); do grep -q 'shown region 0: North Gate' "$work/app.err" && break; sleep 0.1; done
grep -q 'shown region 0: North Gate' "$work/app.err" || fail "region 0 was not shown by the keyboard"
grep -q 'shown region 1: South_Field' "$work/app.err" || fail "region 1 was not shown by the keyboard"
echo "x11_e2e: regions picked with the keyboard and shown"
xdotool key --clearmodifiers Escape
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "Escape did not end the program"
wait "$app" || fail "the program ended with an error"

# 2. A broken file: the title says it is incomplete.
head -c 300 examples/precinct.clt >"$work/broken.clt"
"$bin" "$work/broken.clt" 2>"$work/app.err" &
app=$!
pids+=($app)
win="$(find_window 'broken\.clt \(不完整\) - Tollgrove')" ||
  fail "no window titled 'broken.clt (不完整) - Tollgrove'; have: $(xdotool search --name Tollgrove getwindowname %@ 2>/dev/null | tr '\n' '|')"
echo "x11_e2e: broken file: $(xdotool getwindowname "$win")"
xdotool windowactivate --sync "$win" || true
wait_state "$win" Normal || fail "the broken file's window was not restored"
xdotool key --clearmodifiers Escape
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "Escape did not end the program"

# 3. Nothing was written: no settings, no history.
left="$(find "$HOME" -mindepth 1 -not -path "$XDG_RUNTIME_DIR*" | grep -v '/.cache' || true)"
[ -z "$left" ] || fail "files appeared in the home folder: $left"
echo "x11_e2e: passed"
