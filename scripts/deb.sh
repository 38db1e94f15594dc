#!/usr/bin/env bash
# The .deb, made from the build folder scripts/test.sh leaves (nothing is
# built again), and checked as a user would meet it: lintian (errors fail),
# the package unpacked into a temporary root, every program's --help and
# --version run from there without a display, every man page rendered, the
# desktop entry, the AppStream data and the file types checked (GIO and
# xdg-mime, in a private desktop made from the package), each
# program's bash completion loaded. Also a staged `cmake --install`
# (DESTDIR) must hold exactly what the package holds.
#
#   bash scripts/deb.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=$(cd "${1:-build}" && pwd)
started=$(date +%s)

# Programs that have no --version yet; their --version is run but may fail.
# Take a name out once its program has the option.
version_optional=()

[ -f "$BUILD/CPackConfig.cmake" ] || { echo "deb: no $BUILD/CPackConfig.cmake; run scripts/test.sh first"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "deb: FAIL: $*"; failures=$((failures + 1)); }

echo "== .deb (cpack -G DEB in $BUILD) =="
rm -f "$BUILD"/tollgrove_*.deb
(cd "$BUILD" && cpack -G DEB >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; exit 1; }
deb=$(ls "$BUILD"/tollgrove_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "$deb ($(stat -c %s "$deb") bytes)"
dpkg-deb -f "$deb" Package Version Section Maintainer Depends

echo "== lintian =="
lintian_status=0
lintian --fail-on error --info "$deb" >"$WORK/lintian" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$WORK/lintian" || true
((lintian_status == 0)) || fail "lintian reports errors"

echo "== contents =="
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
root=$WORK/root
dpkg-deb -x "$deb" "$root"
# The staged install must hold the same files as the package.
DESTDIR="$WORK/staged" cmake --install "$BUILD" --prefix /usr >/dev/null
diff <(cd "$root" && find . -not -type d | sort) <(cd "$WORK/staged" && find . -not -type d | sort) ||
  fail "cmake --install and the .deb hold different files"

echo "== programs, from the unpacked package, without a display =="
programs=$(ls "$root/usr/bin")
for program in $programs; do
  bin=$root/usr/bin/$program
  if ! env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --help >"$WORK/help" 2>&1; then
    fail "$program --help"; cat "$WORK/help"
  elif ! grep -q "$program" "$WORK/help"; then
    fail "$program --help does not name the program"
  fi
  # The files the help names are in the package (the JSON schemas).
  for named in $(grep -oE '/usr/share/tollgrove/[A-Za-z0-9._-]+' "$WORK/help" | sort -u); do
    [ -f "$root$named" ] || fail "$program --help names $named, which the package does not hold"
  done
  if env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --version >"$WORK/version" 2>&1; then
    grep -qF "$version" "$WORK/version" || fail "$program --version does not print $version: $(cat "$WORK/version")"
    echo "$program: --help ok, --version $(head -1 "$WORK/version")"
  elif [[ " ${version_optional[*]} " == *" $program "* ]]; then
    echo "$program: --help ok, no --version yet"
  else
    fail "$program --version: $(cat "$WORK/version")"
  fi
  page=$root/usr/share/man/man1/$program.1.gz
  if [ ! -f "$page" ]; then
    fail "$program has no man page"
  else
    # groff's warnings go to standard error: any is a fault of the page.
    MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$WORK/page" 2>"$WORK/page-errors" || fail "man -l $program.1.gz"
    [ ! -s "$WORK/page-errors" ] || { fail "man -l $program.1.gz warns"; cat "$WORK/page-errors"; }
    grep -q "^NAME" "$WORK/page" || fail "$program.1.gz renders no NAME section"
  fi
  completion=$root/usr/share/bash-completion/completions/$program
  if [ ! -f "$completion" ]; then
    fail "$program has no bash completion"
  elif ! bash -c 'source /usr/share/bash-completion/bash_completion 2>/dev/null || true
                  source "$1" && complete -p "$2" >/dev/null' _ "$completion" "$program"; then
    fail "$program's completion does not load"
  fi
done

echo "== data =="
for schema in docs/*.schema.json; do
  installed=$root/usr/share/tollgrove/$(basename "$schema")
  if cmp -s "$schema" "$installed"; then
    echo "$(basename "$schema"): /usr/share/tollgrove/"
  else
    fail "the package does not hold $schema as /usr/share/tollgrove/$(basename "$schema")"
  fi
done

echo "== desktop entry, AppStream, file types =="
# The file types the viewer opens; the desktop entry and the AppStream data
# must claim each of them.
types=(application/x-velkaris-region application/x-velkaris-package)
for entry in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
  claimed=$(sed -n 's/^MimeType=//p' "$entry")
  for type in "${types[@]}"; do
    [[ ";$claimed" == *";$type;"* ]] || fail "$(basename "$entry") does not claim $type (MimeType=$claimed)"
  done
done
for metainfo in "$root"/usr/share/metainfo/*.xml; do
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $(basename "$metainfo")"
  for type in "${types[@]}"; do
    grep -qF "<mediatype>$type</mediatype>" "$metainfo" || fail "$(basename "$metainfo") does not provide $type"
  done
  for program in $programs; do
    grep -qF "<binary>$program</binary>" "$metainfo" || fail "$(basename "$metainfo") does not provide $program"
  done
done
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
for size in 16 24 32 48 64 256; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/tollgrove.png" ] || fail "no ${size}x${size} icon"
done
# A desktop as the installed package makes it, and nothing of this machine's
# or this user's: the system's MIME database with ours added (names, magic,
# packages) and the package's desktop entries with their MIME cache, as the
# package's triggers build them.
xdg=$WORK/xdg
mime=$xdg/mime
mkdir -p "$mime/packages" "$xdg/applications" "$WORK/xdg-home" "$WORK/xdg-config"
cp /usr/share/mime/packages/freedesktop.org.xml "$root"/usr/share/mime/packages/*.xml "$mime/packages/"
update-mime-database "$mime" >/dev/null 2>"$WORK/mime-errors" || { cat "$WORK/mime-errors"; fail "update-mime-database"; }
cp "$root"/usr/share/applications/*.desktop "$xdg/applications/"
update-desktop-database "$xdg/applications" || fail "update-desktop-database"
private_desktop=(env -u XDG_MENU_PREFIX XDG_DATA_HOME="$WORK/xdg-home" XDG_DATA_DIRS="$xdg"
                 XDG_CONFIG_HOME="$WORK/xdg-config" XDG_CONFIG_DIRS="$WORK/xdg-config" HOME="$WORK/xdg-home")
cp examples/precinct.clt "$WORK/precinct.clt"
cp examples/precinct.clt "$WORK/renamed"
mkdir -p "$WORK/tree" && cp examples/precinct.clt "$WORK/tree/"
"$root/usr/bin/vpack" create "$WORK/maps.pck" "$WORK/tree" >/dev/null
cp "$WORK/maps.pck" "$WORK/maps-renamed"
for check in precinct.clt:application/x-velkaris-region renamed:application/x-velkaris-region \
             maps.pck:application/x-velkaris-package maps-renamed:application/x-velkaris-package; do
  file=${check%%:*} want=${check#*:}
  got=$("${private_desktop[@]}" gio info -a standard::content-type "$WORK/$file" |
        sed -n 's/.*standard::content-type: //p')
  [ "$got" = "$want" ] && echo "$file: $got" || fail "$file is $got, not $want"
  # xdg-mime (xdg-open's look-up) on a desktop that types files through GIO.
  got=$("${private_desktop[@]}" XDG_CURRENT_DESKTOP=XFCE xdg-mime query filetype "$WORK/$file" 2>&1) || true
  [ "$got" = "$want" ] && echo "$file: xdg-mime query filetype: $got" ||
    fail "xdg-mime query filetype $file: $got, not $want"
done
for type in "${types[@]}"; do
  got=$("${private_desktop[@]}" xdg-mime query default "$type" 2>&1) || true
  [ "$got" = tollgrove.desktop ] && echo "$type: xdg-mime query default: $got" ||
    fail "xdg-mime query default $type: '$got', not tollgrove.desktop"
done

echo "deb: $(( $(date +%s) - started )) s"
if ((failures > 0)); then
  echo "deb: $failures check(s) failed"
  exit 1
fi
echo "deb: $deb passes every check"
