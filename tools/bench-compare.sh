#!/usr/bin/env bash
# Compares two bench builds of the same benchmarks (before and after a change) in one run:
#   tools/bench-compare.sh BEFORE_BUILD AFTER_BUILD EXECUTABLE... > comparison.md
# Each executable of both builds runs in rounds (KESTRIX_BENCH_ROUNDS, at least 3), before and
# after alternating and the first of each round alternating too, every run with interleaved
# repetitions (KESTRIX_BENCH_REPS, 5). With KESTRIX_BENCH_THREADS=1 the runs are pinned to one
# core (KESTRIX_BENCH_CORE, the last). The table gives each benchmark's after / before ratio as
# the median of the rounds' ratios with their range; rounds more than 15 % apart are flagged.
# Environment as for run-bench.sh: KESTRIX_BENCH_FILTER, KESTRIX_BENCH_MIN_TIME (0.1 s).
set -eu
if [ $# -lt 3 ]; then
  sed -n '2,9p' "$0" >&2
  exit 2
fi
before=$1 after=$2; shift 2
reps=${KESTRIX_BENCH_REPS:-5}
rounds=${KESTRIX_BENCH_ROUNDS:-3}
min_time=${KESTRIX_BENCH_MIN_TIME:-0.1}
core=${KESTRIX_BENCH_CORE:-$(($(nproc) - 1))}
filter=${KESTRIX_BENCH_FILTER:-}
session="bench_transfer bench_shot_to_screen bench_enable_to_xferready"
[ "$rounds" -ge 3 ] || { echo "bench-compare.sh: KESTRIX_BENCH_ROUNDS must be at least 3" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then order="before after"; else order="after before"; fi
  for name in "$@"; do
    for side in $order; do
      build=$before; [ "$side" = after ] && build=$after
      args=(--benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true
            --benchmark_out="$out/$side.$round.$name.json" --benchmark_out_format=json)
      [ -n "$filter" ] && args+=(--benchmark_filter="$filter")
      case " $session " in *" $name "*) ;; *) args+=(--benchmark_min_time="$min_time") ;; esac
      echo "== round $round $side $name" >&2
      if [ "${KESTRIX_BENCH_THREADS:-}" = 1 ]; then
        taskset -c "$core" "$build/bench/$name" "${args[@]}" > /dev/null
      else
        "$build/bench/$name" "${args[@]}" > /dev/null
      fi
    done
  done
done
python3 - "$out" "$before" "$after" <<'PY'
import glob, json, os, re, statistics, sys
folder, before, after = sys.argv[1:4]
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
times = {}  # (side, round, name) -> [ms]
for path in glob.glob(os.path.join(folder, "*.json")):
    side, rnd, _ = os.path.basename(path).split(".", 2)
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        name = re.sub(r"(/iterations:\d+)?/(real_time|manual_time)$", "", b.get("run_name", b["name"]))
        times.setdefault((side, int(rnd), name), []).append(b["real_time"] * TO_MS[b.get("time_unit", "ns")])
names = sorted({k[2] for k in times}, key=str.lower)
rounds = sorted({k[1] for k in times})
print(f"# After / before\n\nBefore: `{before}`; after: `{after}`; {len(rounds)} rounds, "
      f"threads: {'one, pinned' if os.environ.get('KESTRIX_BENCH_THREADS') == '1' else 'default'}.\n")
print("| Benchmark | Before ms | After ms | After / before | rounds' range | |")
print("|---|---:|---:|---:|---:|---|")
for n in names:
    ratios, b_all, a_all = [], [], []
    for r in rounds:
        b, a = times.get(("before", r, n)), times.get(("after", r, n))
        if b and a:
            ratios.append(statistics.median(a) / statistics.median(b))
            b_all += b
            a_all += a
    if not ratios:
        print(f"| {n} | – | – | – | – | on one side only |")
        continue
    m = statistics.median(ratios)
    spread = 100.0 * (max(ratios) - min(ratios)) / m
    flag = "flagged: rounds disagree" if spread > 15.0 else ""
    print(f"| {n} | {statistics.median(b_all):.3g} | {statistics.median(a_all):.3g} | {m:.2f} | "
          f"{spread:.0f} % | {flag} |")
PY
