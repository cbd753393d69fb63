#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time (FUZZ_SECONDS each, default 60).
set -eu
dir=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-60}
found=0
for f in "$dir"/out/fuzz_*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  echo "== $name ($seconds s)"
  if [ -d "$seeds" ]; then
    "$f" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus" "$seeds"
  else
    "$f" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus"
  fi
done
[ "$found" = 1 ] || echo "no fuzz targets built"
