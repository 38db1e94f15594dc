#!/usr/bin/env bash
# Whole-process timing of `vpack create --compress` / `vpack extract` against
# `zip -1 -r -q`, `7z a -tzip -mx1` (deflate on all the cores it is given) and
# `unzip -q` on one generated tree (mixed sizes 1 KB to 1 MB, half
# compressible text, half noise), on 1 and on 4 cores (taskset). Each command
# runs REPS times; the median wall time is shown, with the ratio vpack / peer.
# The extracted trees are compared with the source, so a fast wrong answer
# does not count.
#
# Usage: scripts/bench_vpack.sh [FILES [REPS]]   (defaults: 10000 files, 5 runs)
# CORE1 / CORES4 pick the cores (defaults 0 and 0-3).
# VPACK=path/to/vpack uses that binary; otherwise vpack is built in BUILD_DIR
# (default: build, configured with Ninja when missing). KEEP=1 keeps the
# work folder.
set -euo pipefail
cd "$(dirname "$0")/.."

FILES=${1:-10000}
REPS=${2:-5}

for tool in zip unzip 7z taskset python3; do
  command -v "$tool" >/dev/null || { echo "bench_vpack: $tool is not installed" >&2; exit 1; }
done

if [[ -z "${VPACK:-}" ]]; then
  BUILD_DIR=${BUILD_DIR:-build}
  if [[ ! -f "$BUILD_DIR/build.ninja" && ! -f "$BUILD_DIR/Makefile" ]]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
  fi
  # The project's default build type is RelWithDebInfo; a Debug dir would time
  # unoptimised code.
  if grep -q '^CMAKE_BUILD_TYPE:STRING=Debug' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null; then
    echo "bench_vpack: warning: $BUILD_DIR is a Debug build" >&2
  fi
  cmake --build "$BUILD_DIR" --target vpack >/dev/null
  VPACK=$BUILD_DIR/tools/vpack/vpack
fi
[[ -x "$VPACK" ]] || { echo "bench_vpack: no vpack at $VPACK" >&2; exit 1; }
VPACK=$(realpath "$VPACK")

WORK=$(mktemp -d /tmp/bench_vpack.XXXXXX)
if [[ "${KEEP:-0}" != 1 ]]; then
  trap 'rm -rf "$WORK"' EXIT
fi
TREE=$WORK/tree

# The tree: 90% of the files 1-16 KB, 9% 16-256 KB, 1% 256 KB-1 MB, spread
# over 20 x 5 folders; even-numbered files are text, odd ones noise.
python3 - "$TREE" "$FILES" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261220)
words = [b"region ", b"marker ", b"respawn ", b"music ", b"domain ",
         b"instance ", b"priority ", b"\r\n", b"0.125 ", b"42 "]
for i in range(count):
    r = rng.randrange(100)
    lo, hi = (1024, 16384) if r < 90 else (16384, 262144) if r < 99 else (262144, 1048576)
    n = rng.randint(lo, hi)
    if i % 2 == 0:
        parts, size = [], 0
        while size < n:
            w = words[rng.randrange(10)]
            parts.append(w)
            size += len(w)
        data = b"".join(parts)[:n]
        ext = "txt"
    else:
        data = rng.randbytes(n)
        ext = "bin"
    folder = os.path.join(root, "Area%02d" % (i % 20), "Sub%d" % (i % 5))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Object_%05d.%s" % (i, ext)), "wb") as f:
        f.write(data)
EOF
TREE_BYTES=$(du -sb "$TREE" | cut -f1)

# once NAME PREPARE COMMAND: PREPARE runs untimed, then bash's `time` appends
# "wall user sys" (seconds) of COMMAND to $WORK/NAME.times. The command's own
# messages still go to standard error.
TIMEFORMAT='%R %U %S'
exec 3>&2
once() {
  local name=$1 prepare=$2 command=$3
  eval "$prepare"
  sync
  { time { eval "$command" 2>&3; }; } 2>>"$WORK/$name.times"
}

# Median of column COL (1 wall, 2 user, 3 sys) of NAME's times.
median() { awk -v c="${2:-1}" '{ print $c }' "$WORK/$1.times" | sort -g |
  awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }
all_runs() { awk '{ print $1 }' "$WORK/$1.times" | sort -g | awk '{ printf "%s%.3f", (NR > 1 ? " " : ""), $1 }'; }

CORE1=${CORE1:-0}
CORES4=${CORES4:-0-3}
PCK=$WORK/tree.pck
ZIP=$WORK/tree.zip
ZIP7=$WORK/tree7.zip
OUT_V=$WORK/out_vpack
OUT_Z=$WORK/out_unzip
on1="taskset -c $CORE1"
on4="taskset -c $CORES4"

# The steps take turns, so a burst of load on the shared machine hits every
# side alike; each extract reads the archive its create just wrote.
steps=(vpack_create_1 vpack_create_4 zip_create 7z_create_1 7z_create_4
       vpack_extract_1 vpack_extract_4 unzip_extract)
for name in "${steps[@]}"; do : >"$WORK/$name.times"; done
for ((i = 0; i < REPS; i++)); do
  once vpack_create_1 "rm -f '$PCK'" "$on1 '$VPACK' create '$PCK' '$TREE' --compress"
  once vpack_create_4 "rm -f '$PCK'" "$on4 '$VPACK' create '$PCK' '$TREE' --compress"
  once zip_create "rm -f '$ZIP'" "(cd '$TREE' && $on1 zip -1 -r -q '$ZIP' .)"
  once 7z_create_1 "rm -f '$ZIP7'" "(cd '$TREE' && $on1 7z a -tzip -mx1 -mmt=1 -bd -bso0 -bsp0 '$ZIP7' . )"
  once 7z_create_4 "rm -f '$ZIP7'" "(cd '$TREE' && $on4 7z a -tzip -mx1 -mmt=4 -bd -bso0 -bsp0 '$ZIP7' . )"
  once vpack_extract_1 "rm -rf '$OUT_V'" "$on1 '$VPACK' extract '$PCK' -d '$OUT_V'"
  once vpack_extract_4 "rm -rf '$OUT_V'" "$on4 '$VPACK' extract '$PCK' -d '$OUT_V'"
  once unzip_extract "rm -rf '$OUT_Z'" "$on1 unzip -q '$ZIP' -d '$OUT_Z'"
done

status=ok
diff -rq "$TREE" "$OUT_V" >/dev/null || { status="vpack extract DIFFERS from the source"; }
diff -rq "$TREE" "$OUT_Z" >/dev/null || { status="$status; unzip DIFFERS from the source"; }

mb() { stat -c %s "$1" | awk '{ printf "%.1f", $1 / 1e6 }'; }
echo "tree: $FILES files, $(awk -v b="$TREE_BYTES" 'BEGIN { printf "%.1f", b / 1e6 }') MB;" \
  "package $(mb "$PCK") MB, zip $(mb "$ZIP") MB, 7z zip $(mb "$ZIP7") MB; $REPS runs each;" \
  "cores: 1 = $CORE1, 4 = $CORES4; read-back: $status"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-34s %10s %10s %8s\n' "comparison" "vpack (s)" "peer (s)" "ratio"
row() { printf '%-34s %10s %10s %8s\n' "$1" "$(median "$2")" "$(median "$3")" \
  "$(ratio "$(median "$2")" "$(median "$3")")"; }
row "create, 1 core  vs zip -1"       vpack_create_1 zip_create
row "create, 4 cores vs zip -1"       vpack_create_4 zip_create
row "create, 1 core  vs 7z -mx1 1 core" vpack_create_1 7z_create_1
row "create, 4 cores vs 7z -mx1 4 cores" vpack_create_4 7z_create_4
row "extract, 1 core  vs unzip -q"    vpack_extract_1 unzip_extract
row "extract, 4 cores vs unzip -q"    vpack_extract_4 unzip_extract
echo "(wall time, median of the runs)"
echo "all runs (s, sorted):"
for name in "${steps[@]}"; do
  printf '  %-16s %s\n' "$name" "$(all_runs "$name")"
done
[[ "$status" == ok ]]
