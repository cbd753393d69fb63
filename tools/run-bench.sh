#!/usr/bin/env bash
# Runs the benchmarks of a bench build and writes <build>/report.md from their results.
#
# Two runs: "single" sets both libraries to one thread and pins the process to one core;
# "default" leaves each library its default threads, unpinned. Each benchmark is repeated
# (KESTRIX_BENCH_REPS, at least 5) with the repetitions of one executable randomly interleaved,
# so that ours and the peer share the machine's state alike. Everything runs in rounds
# (KESTRIX_BENCH_ROUNDS, at least 3): a round runs every executable of both runs once, so an
# executable's rounds lie the whole of the other benchmarks apart in time; the report gives
# each ratio as the median of its rounds with their range, and flags one whose rounds disagree.
# The load average is recorded before and after each executable. The session benchmarks
# (transfers, enable and shot to MSG_XFERREADY, the close after an acquisition) drive the whole
# data source and run in the default run only.
#
# Environment: KESTRIX_BENCH_REPS (5), KESTRIX_BENCH_ROUNDS (3), KESTRIX_BENCH_MIN_TIME (0.1 s
# per repetition), KESTRIX_BENCH_CORE (the last core), KESTRIX_BENCH_FILTER (a benchmark name
# filter), KESTRIX_BENCH_ONLY (executable names, e.g. "bench_filters bench_tone").
set -eu
dir=${1:-build/bench}
reps=${KESTRIX_BENCH_REPS:-5}
rounds=${KESTRIX_BENCH_ROUNDS:-3}
min_time=${KESTRIX_BENCH_MIN_TIME:-0.1}
core=${KESTRIX_BENCH_CORE:-$(($(nproc) - 1))}
filter=${KESTRIX_BENCH_FILTER:-}
only=${KESTRIX_BENCH_ONLY:-}
session="bench_transfer bench_shot_to_screen bench_enable_to_xferready bench_close_after_acquisition"
if [ "$reps" -lt 5 ]; then
  echo "run-bench.sh: KESTRIX_BENCH_REPS must be at least 5" >&2
  exit 2
fi
if [ "$rounds" -lt 3 ]; then
  echo "run-bench.sh: KESTRIX_BENCH_ROUNDS must be at least 3" >&2
  exit 2
fi
# A run of some benchmarks only (a filter or executables named) writes report-partial.md from
# results-partial/, so that it never replaces the whole run's report.
part=""
if [ -n "$filter" ] || [ -n "$only" ]; then part="-partial"; fi
results="$dir/results$part"
rm -rf "$results"
mkdir -p "$results"
{
  echo "date $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  echo "cores $(nproc)"
  echo "pinned_core $core"
  echo "repetitions $reps"
  echo "rounds $rounds"
  echo "min_time $min_time"
  echo "commit $(git -C "$(dirname "$0")" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "compiler $(${CXX:-c++} --version 2>/dev/null | head -1)"
  echo "opencv $(pkg-config --modversion opencv4 2>/dev/null || echo unknown)"
  echo "command make bench"
} > "$results/machine.txt"

run_one() {  # round, run, executable
  local round=$1 run=$2 b=$3 name out
  name=$(basename "$b")
  out="$results/round$round/$run"
  mkdir -p "$out"
  echo "== round $round $run $name"
  echo "$name before $(cut -d' ' -f1-3 /proc/loadavg)" >> "$out/load.txt"
  local args=(--benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true
              --benchmark_out="$out/$name.json" --benchmark_out_format=json
              --benchmark_report_aggregates_only=false)
  [ -n "$filter" ] && args+=(--benchmark_filter="$filter")
  case " $session " in
    *" $name "*) ;;  # these fix their own iterations
    *) args+=(--benchmark_min_time="$min_time") ;;
  esac
  local rc=0
  if [ "$run" = single ]; then
    KESTRIX_BENCH_THREADS=1 taskset -c "$core" "$b" "${args[@]}" > "$out/$name.txt" || rc=$?
  else
    env -u KESTRIX_BENCH_THREADS "$b" "${args[@]}" > "$out/$name.txt" || rc=$?
  fi
  # A benchmark that fails does not stop the others; the report names it.
  if [ "$rc" -ne 0 ]; then
    echo "run-bench.sh: $name failed ($rc) in the $run run of round $round" >&2
    echo "$name $rc" >> "$out/failed.txt"
    failures=$((failures + 1))
  fi
  echo "$name after $(cut -d' ' -f1-3 /proc/loadavg)" >> "$out/load.txt"
}

failures=0
for round in $(seq 1 "$rounds"); do
  for run in single default; do
    for b in "$dir"/bench/bench_*; do
      [ -x "$b" ] || continue
      name=$(basename "$b")
      if [ -n "$only" ]; then
        case " $only " in *" $name "*) ;; *) continue ;; esac
      fi
      case " $session " in *" $name "*) [ "$run" = single ] && continue ;; esac
      run_one "$round" "$run" "$b"
    done
  done
done
python3 "$(dirname "$0")/bench-report.py" "$results" > "$dir/report$part.md"
echo "report: $dir/report$part.md"
[ "$failures" -eq 0 ]
