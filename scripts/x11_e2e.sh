#!/usr/bin/env bash
# End-to-end test of the viewer on a real X server with a window manager
# (Xvfb + openbox): the window starts iconic and is a normal window (not
# marked modal), is restored, a region is picked with the keyboard and shown,
# Enter in the filter shows the first match and Escape there clears it
# without closing the window, a cancelled open keeps the open set, a file
# opened from the desktop goes to the running viewer, which comes up, and a
# broken file gives a title with "不完整".
# No settings file is written, nor anything in the folder it runs in (a
# temporary one, so nothing can land in the source tree).
# Usage: scripts/x11_e2e.sh [path/to/tollgrove]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/app/tollgrove}"
for tool in Xvfb openbox xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "x11_e2e: $tool missing (run scripts/setup.sh)"; exit 1; }
done
[ -x "$bin" ] || { echo "x11_e2e: $bin not built"; exit 1; }
bin="$(realpath "$bin")"
examples="$(pwd)/examples"

work="$(mktemp -d /tmp/tollgrove_e2e_XXXXXX)"
mkdir "$work/cwd"
cd "$work/cwd"
pids=()
# Only processes not yet waited for are killed: the number of one that was
# may already belong to another process.
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
# Waits for the program $1 (ended or ending) and forgets its number.
reap() {
  local status=0 kept=() p
  wait "$1" || status=$?
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  pids=("${kept[@]}")
  return "$status"
}
trap cleanup EXIT

fail() { echo "x11_e2e: FAILED: $*"; [ -f "$work/app.err" ] && sed 's/^/  app: /' "$work/app.err"; exit 1; }

# Xvfb takes a free display number itself (its lock file decides, so two
# runs at once never share one) and writes it once it accepts connections.
# The waits below are bounds for a loaded machine, not measures.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=($xvfb)
for _ in $(seq 300); do [ -s "$work/display" ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
[ -s "$work/display" ] || { sed 's/^/  xvfb: /' "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { sed 's/^/  openbox: /' "$work/openbox.log"; fail "the window manager did not start"; }
echo "x11_e2e: Xvfb on $DISPLAY with openbox"

# The program sees a fresh home: nothing may appear in it.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# Waits for a window whose whole name matches the pattern $1; prints its id.
find_window() {
  for _ in $(seq 300); do
    local id
    id="$(xdotool search --name "^$1\$" 2>/dev/null | head -1 || true)"
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}
# Waits until window $1 has WM_STATE $2 (Iconic, Normal).
wait_state() {
  for _ in $(seq 300); do
    xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: $2" && return 0
    sleep 0.1
  done
  return 1
}
# Waits until window $1 has the keyboard focus (keys go to the active window).
wait_active() {
  for _ in $(seq 300); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
# Waits until window $1 no longer has the keyboard focus; prints the one that has.
wait_other_active() {
  for _ in $(seq 300); do
    local active
    active="$(xdotool getactivewindow 2>/dev/null || true)"
    if [ -n "$active" ] && [ "$active" != "$1" ]; then echo "$active"; return 0; fi
    sleep 0.1
  done
  return 1
}
# Waits until the trace holds at least $2 lines matching $1.
wait_trace() {
  for _ in $(seq 300); do
    [ "$(grep -c -- "$1" "$work/app.err" || true)" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
# Waits until the program $1 has ended.
wait_end() {
  for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# 1. A good file: iconic at start, restored, a region picked with the keys.
cp "$examples/precinct.clt" "$work/precinct.clt"
TOLLGROVE_TRACE=1 "$bin" "$work/precinct.clt" 2>"$work/app.err" &
app=$!
pids+=($app)
win="$(find_window 'precinct\.clt - Tollgrove')" || fail "no window titled 'precinct.clt - Tollgrove'"
wait_state "$win" Iconic || fail "the window did not start iconic: $(xprop -id "$win" WM_STATE)"
echo "x11_e2e: window $win started iconic"
# A normal top-level window: window managers treat a modal one as a dialog.
net_state="$(xprop -id "$win" _NET_WM_STATE 2>/dev/null || true)"
case "$net_state" in
  *MODAL*) fail "the main window is marked modal: $net_state" ;;
esac
xprop -id "$win" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_DIALOG' &&
  fail "the main window is typed as a dialog: $(xprop -id "$win" _NET_WM_WINDOW_TYPE)"
echo "x11_e2e: not modal ($net_state)"
xdotool windowactivate --sync "$win" || true
wait_state "$win" Normal || fail "the window was not restored"
wait_active "$win" || fail "the restored window did not get the keyboard focus"
echo "x11_e2e: restored"
# The first tab stop is "打开"; two tabs reach the region list (its first
# row current); Down picks the next region, Up the one before.
sleep 0.3
xdotool key --clearmodifiers --delay 80 Tab Tab Down Up
# Both lines, in whatever order the keys get to them.
for _ in $(seq 300); do
  grep -q 'shown region 0: North Gate' "$work/app.err" &&
    grep -q 'shown region 1: South_Field' "$work/app.err" && break
  sleep 0.1
done
grep -q 'shown region 0: North Gate' "$work/app.err" || fail "region 0 was not shown by the keyboard"
grep -q 'shown region 1: South_Field' "$work/app.err" || fail "region 1 was not shown by the keyboard"
echo "x11_e2e: regions picked with the keyboard and shown"

# The filter (Ctrl+F): Enter shows the first region it lists, and never
# runs "打开"; Escape clears it and leaves the window open.
xdotool key --clearmodifiers ctrl+f
xdotool type --delay 60 south
xdotool key --clearmodifiers Return
wait_trace 'shown region 1: South_Field' 2 || fail "Enter in the filter did not show its first match"
xdotool key --clearmodifiers ctrl+f Escape
sleep 0.5
kill -0 "$app" 2>/dev/null || fail "Escape in a filter that held text ended the program"
[ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] || fail "Enter in the filter opened another window"
# The box is empty now: Enter goes to the first region of the whole list.
xdotool key --clearmodifiers Return
wait_trace 'shown region 0: North Gate' 2 || fail "Escape did not clear the filter"
echo "x11_e2e: Enter and Escape in the filter"

# A cancelled open (Ctrl+O, then Escape in the file dialog) keeps the set:
# the title stays and the filter still finds its regions.
xdotool key --clearmodifiers ctrl+o
dialog="$(wait_other_active "$win")" || fail "Ctrl+O showed no file dialog"
echo "x11_e2e: file dialog $dialog: $(xdotool getwindowname "$dialog" 2>/dev/null || true)"
xdotool key --clearmodifiers Escape
wait_active "$win" || fail "the window did not get the focus back after the cancelled open"
[ "$(xdotool getwindowname "$win")" = "precinct.clt - Tollgrove" ] ||
  fail "a cancelled open changed the title to '$(xdotool getwindowname "$win")'"
sleep 0.3
xdotool key --clearmodifiers ctrl+f
xdotool type --delay 60 field
xdotool key --clearmodifiers Return
wait_trace 'shown region 1: South_Field' 3 || fail "the regions were gone after a cancelled open"
echo "x11_e2e: a cancelled open kept the set"

# A file opened from the desktop (its launcher leaves a start-up token) while
# the viewer runs goes to that viewer, which comes up with it, minimised or not.
xdotool windowminimize "$win" || true
wait_state "$win" Iconic || fail "the window could not be minimised"
cp "$examples/precinct.clt" "$work/other.clt"
DESKTOP_STARTUP_ID="e2e_$$" timeout 20 "$bin" "$work/other.clt" 2>"$work/second.err" ||
  { sed 's/^/  second: /' "$work/second.err"; fail "the viewer started from the desktop did not hand its file over"; }
for _ in $(seq 300); do
  [ "$(xdotool getwindowname "$win" 2>/dev/null)" = "other.clt - Tollgrove" ] && break
  sleep 0.1
done
[ "$(xdotool getwindowname "$win")" = "other.clt - Tollgrove" ] ||
  fail "the running viewer did not open the file handed over: '$(xdotool getwindowname "$win")'"
wait_state "$win" Normal || fail "the running viewer did not come up with the file handed over"
wait_active "$win" || fail "the running viewer did not take the focus with the file handed over"
[ "$(xdotool search --name ' - Tollgrove$' 2>/dev/null | wc -l)" -eq 1 ] ||
  fail "a second window appeared: $(xdotool search --name ' - Tollgrove$' getwindowname %@ | tr '\n' '|')"
echo "x11_e2e: a file opened from the desktop went to the running viewer, which came up"

# Enter left the focus in the list: Escape there closes the window.
xdotool key --clearmodifiers Escape
wait_end "$app" || fail "Escape did not end the program"
reap "$app" || fail "the program ended with an error"

# 2. A broken file: the title says it is incomplete.
head -c 300 "$examples/precinct.clt" >"$work/broken.clt"
"$bin" "$work/broken.clt" 2>"$work/app.err" &
app=$!
pids+=($app)
win="$(find_window 'broken\.clt \(不完整\) - Tollgrove')" ||
  fail "no window titled 'broken.clt (不完整) - Tollgrove'; have: $(xdotool search --name Tollgrove getwindowname %@ 2>/dev/null | tr '\n' '|')"
echo "x11_e2e: broken file: $(xdotool getwindowname "$win")"
xdotool windowactivate --sync "$win" || true
wait_state "$win" Normal || fail "the broken file's window was not restored"
wait_active "$win" || fail "the broken file's window did not get the keyboard focus"
xdotool key --clearmodifiers Escape
wait_end "$app" || fail "Escape did not end the program"
reap "$app" || true

# 3. Nothing was written: no settings, no history, no log.
left="$(find "$HOME" -mindepth 1 -not -path "$XDG_RUNTIME_DIR*" | grep -v '/.cache' || true)"
[ -z "$left" ] || fail "files appeared in the home folder: $left"
left="$(find "$work/cwd" -mindepth 1)"
[ -z "$left" ] || fail "files appeared in the working folder: $left"
echo "x11_e2e: passed"
