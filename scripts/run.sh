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
  cat >&2 <<MSG
run: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the window cannot be shown.
The viewer can draw the window into a picture without a display instead:

  $root/build/app/tollgrove --screenshot tollgrove.png $file

(--region N shows the region with index N, counted from 0.)
MSG
  exit 1
fi

exec "$root/build/app/tollgrove" "$file"
