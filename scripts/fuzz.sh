#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLLGROVE_BUILD_FUZZ=ON -DTOLLGROVE_BUILD_BENCH=OFF -DTOLLGROVE_BUILD_UI=OFF >/dev/null
cmake --build build-fuzz
out="$(pwd)/build-fuzz"
mkdir -p "$out/corpus"
# Each target runs in a folder of its own, removed afterwards: what the code
# under test writes beside itself (the SDK's log folder "Logs", the blocks
# that fail to inflate) must not land in the source tree.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for bin in "$out"/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  name="$(basename "$bin")"
  corpus="$out/corpus/$name"
  mkdir -p "$corpus" "$work/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("$(pwd)/fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  if ! (cd "$work/$name" && ASAN_OPTIONS=detect_leaks=0 "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -timeout=10 -artifact_prefix="$out/$name-" "$corpus" "${seeds[@]}" >"$out/$name.log" 2>&1); then
    echo "fuzz: $name FAILED"; tail -40 "$out/$name.log"; status=1
  fi
  rm -rf "${work:?}/$name"
done
exit $status
