#!/usr/bin/env bash
# Runs every benchmark executable of a bench build; results also go to <build>/results/.
set -eu
dir=${1:-build/bench}
mkdir -p "$dir/results"
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  "$b" --benchmark_out="$dir/results/$name.json" --benchmark_out_format=json
done
