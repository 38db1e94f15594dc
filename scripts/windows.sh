#!/usr/bin/env bash
# The Windows build, cross-compiled with mingw-w64 and tested under wine:
# the SDK's unit tests, then the cross checks against the Linux build
# (packages made by one vpack read by the other, byte for byte; the same
# JSON from tollgrove-dump for examples/precinct.clt).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
started=$(date +%s)

bash scripts/setup.sh
JOBS=${JOBS:-$(nproc)}

echo "== Windows build (mingw-w64, Release) =="
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win -j "$JOBS"

# A private wine prefix, no display; removed on the way out.
WINEPREFIX=$(mktemp -d)
WORK=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8   # UTF-8 file names and arguments between Linux and wine
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$WORK"
}
trap cleanup EXIT
# Debian's wine64 starts without wine's preloader, so nothing holds the fixed
# addresses ntdll needs (the shared user data at 0x7ffe0000) while the
# loader's heap is set up; the kernel puts that heap anywhere in the 1 GiB
# above the loader (0x7d000000). About one start in several thousand finds it
# over that address and ends at once ("failed to map the shared user data"),
# a test binary or a program a test starts alike. Without address randomization the
# heap starts right after the loader, every time. Where the system refuses
# that (some containers), wine runs as it is; sdk/testing then starts such a
# child again.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom=(setarch "$(uname -m)" -R)
else
  echo "windows.sh: address randomization stays on; a wine start may fail now and then"
fi
wine_program=$(command -v wine)
wine() { "${norandom[@]}" "$wine_program" "$@"; }
wine wineboot --init >/dev/null 2>&1 || true
wineserver -w || true

echo "== unit tests under wine =="
# One test binary at a time: every program of one wine prefix shares the
# window list, and the debug-window tests use one title.
"${norandom[@]}" ctest --test-dir build-win --output-on-failure -j 1

echo "== cross checks against the Linux build =="
if [ ! -x build/tools/vpack/vpack ] || [ ! -x build/tools/tollgrove-dump/tollgrove-dump ]; then
  if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build build -j "$JOBS" --target vpack tollgrove-dump
fi
LVPACK="$ROOT/build/tools/vpack/vpack"
WVPACK="$ROOT/build-win/tools/vpack/vpack.exe"
LDUMP="$ROOT/build/tools/tollgrove-dump/tollgrove-dump"
WDUMP="$ROOT/build-win/tools/tollgrove-dump/tollgrove-dump.exe"
# The programs run in the work folder: nothing they write beside themselves
# (the SDK's log folder "Logs") lands in the source tree.
cd "$WORK"
cp "$ROOT/examples/precinct.clt" precinct.clt
failures=0
check() {  # check NAME COMMAND...: runs the command, reports the result
  local name=$1
  shift
  if "$@"; then
    echo "ok:   $name"
  else
    echo "FAIL: $name"
    failures=$((failures + 1))
  fi
}

# A tree with nested folders, a Chinese name, an empty file, text that
# compresses and noise that does not.
TREE="$WORK/tree"
mkdir -p "$TREE/maps/north" "$TREE/music" "$TREE/地图"
printf 'hello\n' > "$TREE/readme.txt"
: > "$TREE/empty.bin"
for i in $(seq 1 3000); do echo "region line $((i % 7))"; done > "$TREE/maps/north/regions.txt"
head -c 65536 /dev/urandom > "$TREE/music/noise.bin"
printf '\xff\xfe\x31\x00' > "$TREE/地图/区域.clt"
cp precinct.clt "$TREE/maps/precinct.clt"

same_listing() {  # same_listing PACKAGE: both builds list it alike
  "$LVPACK" list "$1" > "$WORK/list.linux"
  wine "$WVPACK" list "$1" > "$WORK/list.win"
  cmp -s "$WORK/list.linux" "$WORK/list.win" && [ -s "$WORK/list.linux" ]
}
linux_extracts() {  # linux_extracts PACKAGE DIR
  "$LVPACK" extract "$1" -d "$2" >/dev/null && diff -r "$TREE" "$2" >/dev/null
}
win_extracts() {
  wine "$WVPACK" extract "$1" -d "$2" >/dev/null && diff -r "$TREE" "$2" >/dev/null
}

for flags in "" "--compress"; do
  label=${flags:-stored}
  check "vpack.exe create ($label)" wine "$WVPACK" create $flags "$WORK/win-$label.pck" "$TREE"
  check "Linux vpack lists the Windows package ($label)" same_listing "$WORK/win-$label.pck"
  check "Linux vpack extracts the Windows package byte for byte ($label)" \
    linux_extracts "$WORK/win-$label.pck" "$WORK/out-linux-$label"
  check "vpack create ($label)" "$LVPACK" create $flags "$WORK/linux-$label.pck" "$TREE"
  check "vpack.exe lists the Linux package ($label)" same_listing "$WORK/linux-$label.pck"
  check "vpack.exe extracts the Linux package byte for byte ($label)" \
    win_extracts "$WORK/linux-$label.pck" "$WORK/out-win-$label"
  if cmp -s "$WORK/win-$label.pck" "$WORK/linux-$label.pck"; then
    echo "note: the two builds wrote identical packages ($label)"
  fi
done

same_json() {
  "$LDUMP" --json precinct.clt > "$WORK/dump.linux"
  wine "$WDUMP" --json precinct.clt > "$WORK/dump.win"
  cmp -s "$WORK/dump.linux" "$WORK/dump.win" && [ -s "$WORK/dump.linux" ]
}
check "tollgrove-dump.exe prints the same JSON for examples/precinct.clt" same_json

echo "windows.sh: $(( $(date +%s) - started )) s"
if [ "$failures" -ne 0 ]; then
  echo "windows.sh: $failures cross check(s) failed"
  exit 1
fi
