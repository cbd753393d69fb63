#!/usr/bin/env bash
# The pipeline of the 64-bit Windows build against the 32-bit one's, under Wine, in one run:
#   tools/win32/pipeline-bench.sh WIN32_BUILD WIN64_BUILD [ROUNDS]
# kestrix-pipeline-timing of each build, in turn (32, 64, 32, 64, ...) so that both meet the
# same load, on one thread and with Mirelo's default threads. Each line is one run's median;
# the checksums must be equal (the same result on both widths).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
rounds="${3:-3}"
for threads in 1 0; do
  for round in $(seq "$rounds"); do
    for build in "$1" "$2"; do
      echo "-- round $round, threads ${threads/#0/default}"
      "$here/wine-run" "$build" "$build/out/kestrix-pipeline-timing.exe" 15 "$threads" | tr -d '\r'
    done
  done
done
