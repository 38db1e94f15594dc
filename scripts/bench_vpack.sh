#!/usr/bin/env bash
# Whole-process timing of `vpack create --compress` / `vpack extract` against
# `zip -1 -r -q` / `unzip -q` on one generated tree (mixed sizes 1 KB to 1 MB,
# half compressible text, half noise). Each command runs REPS times; the
# median wall time is shown, with the ratio vpack / zip. The extracted trees
# are compared with the source once, so a fast wrong answer does not count.
#
# Usage: scripts/bench_vpack.sh [FILES [REPS]]   (defaults: 3000 files, 5 runs)
# VPACK=path/to/vpack uses that binary; otherwise vpack is built in BUILD_DIR
# (default: build, configured with Ninja when missing). KEEP=1 keeps the
# work folder.
set -euo pipefail
cd "$(dirname "$0")/.."

FILES=${1:-3000}
REPS=${2:-5}

for tool in zip unzip python3; do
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

PCK=$WORK/tree.pck
ZIP=$WORK/tree.zip
OUT_V=$WORK/out_vpack
OUT_Z=$WORK/out_unzip

# The four steps take turns, so a burst of load on the shared machine hits
# both sides alike; each extract reads the archive its create just wrote.
for name in vpack_create zip_create vpack_extract zip_extract; do : >"$WORK/$name.times"; done
for ((i = 0; i < REPS; i++)); do
  once vpack_create "rm -f '$PCK'" "'$VPACK' create '$PCK' '$TREE' --compress"
  once zip_create "rm -f '$ZIP'" "(cd '$TREE' && zip -1 -r -q '$ZIP' .)"
  once vpack_extract "rm -rf '$OUT_V'" "'$VPACK' extract '$PCK' '$OUT_V'"
  once zip_extract "rm -rf '$OUT_Z'" "unzip -q '$ZIP' -d '$OUT_Z'"
done

status=ok
diff -rq "$TREE" "$OUT_V" >/dev/null || { status="vpack extract DIFFERS from the source"; }
diff -rq "$TREE" "$OUT_Z" >/dev/null || { status="$status; unzip DIFFERS from the source"; }

echo "tree: $FILES files, $(awk -v b="$TREE_BYTES" 'BEGIN { printf "%.1f", b / 1e6 }') MB;" \
  "package $(stat -c %s "$PCK" | awk '{ printf "%.1f", $1 / 1e6 }') MB," \
  "zip $(stat -c %s "$ZIP" | awk '{ printf "%.1f", $1 / 1e6 }') MB; $REPS runs each; read-back: $status"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-8s %10s %10s %12s %12s %12s %12s\n' "step" "vpack (s)" "zip (s)" "vpack / zip" \
  "vpack u+s" "zip u+s" "u+s ratio"
for step in create extract; do
  v=$(median "vpack_$step")
  z=$(median "zip_$step")
  vc=$(awk -v u="$(median "vpack_$step" 2)" -v s="$(median "vpack_$step" 3)" 'BEGIN { printf "%.3f", u + s }')
  zc=$(awk -v u="$(median "zip_$step" 2)" -v s="$(median "zip_$step" 3)" 'BEGIN { printf "%.3f", u + s }')
  printf '%-8s %10s %10s %12s %12s %12s %12s\n' "$step" "$v" "$z" "$(ratio "$v" "$z")" \
    "$vc" "$zc" "$(ratio "$vc" "$zc")"
done
echo "(wall: median of the runs; u+s: median user + median system CPU time)"
echo "all runs (s, sorted):"
for name in vpack_create zip_create vpack_extract zip_extract; do
  printf '  %-14s %s\n' "$name" "$(all_runs "$name")"
done
[[ "$status" == ok ]]
