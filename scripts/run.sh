#!/usr/bin/env bash
# Installs what is missing, builds the viewer and starts it on a region file
# (examples/precinct.clt unless another is named):
#   bash scripts/run.sh [FILE]
# The window starts minimised on the task bar: click its button to restore it.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tollgrove

file="${1:-examples/precinct.clt}"
if [ ! -f "$file" ]; then
  echo "run: no region file $file" >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  picture="$root/build/tollgrove-screenshot.png"
  "$root/build/app/tollgrove" --screenshot "$picture" "$file"
  cat >&2 <<MSG
run: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the window cannot be shown.
The window was drawn into a picture instead, with $file open and its first region shown:

  $picture

Other regions: $root/build/app/tollgrove --screenshot OUT.png --region N $file
(N counts from 0.)
MSG
  exit 0
fi

exec "$root/build/app/tollgrove" "$file"
