#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time (FUZZ_SECONDS each, default 60).
set -eu
dir=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-60}
found=0
# The data source's target runs Qt (its windows on the offscreen platform): the leaks Qt keeps
# for the process are suppressed as in `make asan`, which needs whole stacks.
export LSAN_OPTIONS="suppressions=$(pwd)/tools/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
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
