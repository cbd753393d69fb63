#!/usr/bin/env python3
"""Writes the benchmark report (Markdown, to standard output) from the results of run-bench.sh.

Usage: bench-report.py <results folder>

The folder holds machine.txt and one folder per round ("round1", "round2", ...), each with one
folder per run ("single", "default") that holds the JSON output and load.txt of every executable. Image benchmarks are named
"<operation>/<implementation>/<width>x<height>" (see bench/bench_common.h): every "ours" is put
next to each peer of the same operation and size, with the ratio of the medians and its target
(the counter "target", else 1.0). The ratio is the median of the rounds' ratios (each the ratio of
that round's medians), given with the rounds' range; a ratio whose rounds differ by more than
FLAG_RANGE per cent of it is flagged and given as its range only, not as a result. A ratio above its target is reported with the reason given
for its operation in bench/report_notes.tsv or bench/report_notes.d/*.tsv
("<operation><TAB><reason>"). Everything else is listed with its median and range.
"""

import glob
import json
import os
import re
import statistics
import sys

RUNS = [("single", "One thread, pinned to one core"), ("default", "Default threads")]
STANDARD_KEYS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
    "error_occurred", "error_message", "aggregate_name", "aggregate_unit", "label",
    "items_per_second", "bytes_per_second", "target",
}
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
SIZE = re.compile(r"^\d+x\d+$")
FLAG_RANGE = 15.0  # per cent: rounds that disagree by more make no result


def read_notes(root):
    notes = {}
    files = [os.path.join(root, "bench", "report_notes.tsv")]
    files += sorted(glob.glob(os.path.join(root, "bench", "report_notes.d", "*.tsv")))
    for path in files:
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line.startswith("#") or "\t" not in line:
                    continue
                op, reason = line.split("\t", 1)
                notes[op.strip()] = reason.strip()
    return notes


class Result:
    def __init__(self, name):
        self.name = name
        self.times = []          # ms, one per repetition, of every round
        self.rounds = {}         # round -> its times
        self.counters = {}       # name -> list of values
        self.error = None

    def median(self):
        return statistics.median(self.times) if self.times else None

    def spread(self):
        """(max - min) / median over the repetitions, in per cent."""
        m = self.median()
        if not m:
            return None
        return 100.0 * (max(self.times) - min(self.times)) / m

    def round_medians(self):
        return [statistics.median(t) for _, t in sorted(self.rounds.items()) if t]

    def counter(self, key):
        values = self.counters.get(key)
        return statistics.median(values) if values else None


def read_run(folder, results=None, contexts=None, round_no=1):
    results = {} if results is None else results
    contexts = {} if contexts is None else contexts
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        executable = os.path.splitext(os.path.basename(path))[0]
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            print(f"bench-report.py: {path}: {e}", file=sys.stderr)
            continue
        contexts[executable] = data.get("context", {})
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            name = b.get("run_name", b["name"])
            name = re.sub(r"(/iterations:\d+)?/(real_time|manual_time)$", "", name)
            r = results.setdefault(name, Result(name))
            r.executable = executable
            if b.get("error_occurred"):
                r.error = b.get("error_message", "error")
                continue
            t = b["real_time"] * TO_MS[b.get("time_unit", "ns")]
            r.times.append(t)
            r.rounds.setdefault(round_no, []).append(t)
            for key, value in b.items():
                if key not in STANDARD_KEYS and isinstance(value, (int, float)):
                    r.counters.setdefault(key, []).append(float(value))
            if "target" in b:
                r.counters.setdefault("target", []).append(float(b["target"]))
    return results, contexts


def round_folders(folder):
    """The rounds' folders in order; a results folder without rounds counts as one round."""
    found = glob.glob(os.path.join(folder, "round*"))
    numbered = []
    for path in found:
        m = re.match(r"^round(\d+)$", os.path.basename(path))
        if m and os.path.isdir(path):
            numbered.append((int(m.group(1)), path))
    return sorted(numbered) or [(1, folder)]


def read_rounds(folder, run):
    """The results of one run over every round, and how many rounds held it."""
    results, contexts, held = {}, {}, 0
    for number, path in round_folders(folder):
        sub = os.path.join(path, run)
        if os.path.isdir(sub):
            read_run(sub, results, contexts, number)
            held += 1
    return results, contexts, held


def round_ratio(ours, peer):
    """(median of the rounds' ratios, lowest, highest, range in per cent), or None."""
    a, b = ours.rounds, peer.rounds
    ratios = []
    for k in sorted(set(a) & set(b)):
        if a[k] and b[k]:
            pm = statistics.median(b[k])
            if pm:
                ratios.append(statistics.median(a[k]) / pm)
    if not ratios:
        return None
    m = statistics.median(ratios)
    spread = 100.0 * (max(ratios) - min(ratios)) / m if m else None
    return m, min(ratios), max(ratios), spread


def is_flagged(rr):
    return rr is not None and len(rr) == 4 and rr[3] is not None and rr[3] > FLAG_RANGE


def fmt_ratio(rr):
    if rr is None:
        return "–"
    m, lo, hi, spread = rr
    if is_flagged((m, lo, hi, spread)):
        return f"flagged {lo:.2f}–{hi:.2f}"
    return f"{m:.2f}"


def split_name(name):
    parts = name.split("/")
    if len(parts) >= 3 and SIZE.match(parts[-1]):
        return "/".join(parts[:-2]), parts[-2], parts[-1]
    return None


def fmt_ms(v):
    if v is None:
        return "–"
    if v >= 100:
        return f"{v:.0f}"
    if v >= 10:
        return f"{v:.1f}"
    if v >= 0.1:
        return f"{v:.2f}"
    return f"{v:.4f}"


def fmt_pct(v):
    return "–" if v is None else f"{v:.0f} %"


def notes_of(r):
    out = []
    for key in sorted(r.counters):
        if key == "target":
            continue
        v = r.counter(key)
        out.append(f"{key} {v:.3g}")
    filled = r.counter("filled_px")
    if filled and r.median():
        out.append(f"{1e6 * r.median() / filled:.2f} ns per filled pixel")
    return ", ".join(out)


def size_key(size):
    w, h = size.split("x")
    return int(w) * int(h)


def compare(results, notes):
    """Rows of (operation, size, ours, peer name, peer, ratio, target, verdict), and the others."""
    groups = {}
    others = []
    for name, r in results.items():
        parsed = split_name(name)
        if parsed is None:
            others.append(r)
            continue
        op, impl, size = parsed
        groups.setdefault((op, size), {})[impl] = r
    rows = []
    misses = []
    flags = []
    for (op, size) in sorted(groups, key=lambda k: (k[0].lower(), size_key(k[1]))):
        impls = groups[(op, size)]
        ours = impls.get("ours")
        peers = sorted(k for k in impls if k not in ("ours", "base"))
        if "base" in impls:
            others.append(impls["base"])
        if ours is None:
            others.extend(impls[k] for k in peers)
            continue
        if not peers:
            others.append(ours)
            continue
        for peer_name in peers:
            peer = impls[peer_name]
            rr = round_ratio(ours, peer)
            ratio = rr[0] if rr else None
            # A "floor" peer is what the same memory passes cost alone: its ratio shows how far
            # above its floor ours runs, with no target.
            floor = peer_name == "floor"
            target = float("inf") if floor else (ours.counter("target") or 1.0)
            if ours.error or peer.error:
                verdict = "error: " + (ours.error or peer.error)
                misses.append((op, size, peer_name, ratio, target, verdict))
            elif ratio is None:
                verdict = "no result"
            elif is_flagged(rr):
                verdict = f"flagged: rounds {rr[1]:.2f}–{rr[2]:.2f} ({rr[3]:.0f} % apart)"
                flags.append((op, size, peer_name, rr))
            elif floor:
                verdict = "against its floor (no target)"
            elif ratio <= target:
                verdict = "met"
            else:
                over = 100.0 * (ratio / target - 1.0)
                verdict = f"over by {over:.0f} %" if over >= 0.5 else "over by < 1 %"
                misses.append((op, size, peer_name, ratio, target, verdict))
            rows.append((op, size, ours, peer_name, peer, rr, target, verdict, notes_of(ours)))
    return rows, others, misses, flags


def print_summary(runs, notes):
    """One line per operation and peer: the ratios of both runs at both sizes."""
    table = {}
    sizes = set()
    for run, title, sub, results, contexts in runs:
        rows, _, _, _ = compare(results, notes)
        for op, size, ours, peer_name, peer, rr, target, verdict, note in rows:
            sizes.add(size)
            entry = table.setdefault((op, peer_name), {"target": target, "ratios": {}})
            entry["ratios"][(run, size)] = rr
    if not table:
        return
    sizes = sorted(sizes, key=size_key)
    columns = [(run, size) for run, _, _, _, _ in runs for size in sizes]
    names = {"single": "1 thread", "default": "default"}
    print("## Summary: ours / peer\n")
    print("The median of the rounds' ratios, for each run and sensor size; a ratio above its "
          "target is in bold. A ratio whose rounds differ by more than "
          f"{FLAG_RANGE:.0f} % is flagged with the rounds' lowest and highest ratio: it is no "
          "result. The tables below give the times, the rounds' ranges and the notes.\n")
    print("| Operation | Peer | " + " | ".join(f"{names.get(r, r)} {s}" for r, s in columns) + " | Target |")
    print("|---|---|" + "---:|" * len(columns) + "---:|")
    for (op, peer_name) in sorted(table, key=lambda k: (k[0].lower(), k[1])):
        entry = table[(op, peer_name)]
        cells = []
        for key in columns:
            rr = entry["ratios"].get(key)
            if rr is None:
                cells.append("–")
            elif is_flagged(rr):
                cells.append(fmt_ratio(rr))
            elif rr[0] > entry["target"]:
                cells.append(f"**{rr[0]:.2f}**")
            else:
                cells.append(f"{rr[0]:.2f}")
        target = "–" if entry["target"] == float("inf") else f"{entry['target']:g}"
        print(f"| {op} | {peer_name} | " + " | ".join(cells) + f" | {target} |")
    print()


def load_lines(folder):
    path = os.path.join(folder, "load.txt")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [line.split() for line in f if line.strip()]


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    notes = read_notes(root)
    machine = {}
    mpath = os.path.join(folder, "machine.txt")
    if os.path.exists(mpath):
        with open(mpath, encoding="utf-8") as f:
            for line in f:
                key, _, value = line.strip().partition(" ")
                machine[key] = value

    print("# Benchmark report\n")
    print(f"Written by `{machine.get('command', 'make bench')}` on {machine.get('date', '?')}: "
          f"{machine.get('cpu', '?')}, {machine.get('cores', '?')} cores; commit "
          f"{machine.get('commit', '?')}, {machine.get('compiler', '?')}, OpenCV "
          f"{machine.get('opencv', '?')}. Every benchmark ran in "
          f"{machine.get('rounds', '1')} rounds of {machine.get('repetitions', '?')} "
          f"repetitions (at least {machine.get('min_time', '?')} s each), the repetitions of each "
          "executable in random order, interleaved, and a round of every executable between two "
          "rounds of one; the times are wall-clock medians in milliseconds over all rounds, their "
          "range is (max − min) / median over all repetitions. The ratio is the median over the "
          "rounds of ours / the peer's median in that round, its range (max − min) / median over "
          f"the rounds; one whose rounds differ by more than {FLAG_RANGE:.0f} % is flagged, and a "
          "ratio at or under its target is met.\n")
    print(f"The one-thread run sets Mirelo and OpenCV to one thread and pins the process to core "
          f"{machine.get('pinned_core', '?')}; the default run leaves each library its default "
          "number of threads.\n")

    runs = []
    for run, title in RUNS:
        sub = os.path.join(folder, run)
        results, contexts, held = read_rounds(folder, run)
        if held:
            runs.append((run, title, sub, results, contexts))
    print_summary(runs, notes)

    for run, title, sub, results, contexts in runs:
        names = []
        for _, path in round_folders(folder):
            failed = os.path.join(path, run, "failed.txt")
            if os.path.exists(failed):
                with open(failed, encoding="utf-8") as f:
                    names += [line.split()[0] for line in f if line.strip() and line.split()[0] not in names]
        if names:
            print(f"**{title}: these executables failed and are missing or incomplete:** "
                  f"{', '.join(names)}.\n")

    all_misses = []
    all_flags = []
    for run, title, sub, results, contexts in runs:
        loads = []
        for _, path in round_folders(folder):
            loads += load_lines(os.path.join(path, run))
        print(f"## {title}\n")
        if loads:
            ones = [float(l[2]) for l in loads if len(l) >= 3]
            print(f"Load average (1 min) before and after each executable: "
                  f"{min(ones):.1f} to {max(ones):.1f}.\n")
        rows, others, misses, flags = compare(results, notes)
        all_misses.extend((title,) + m for m in misses)
        all_flags.extend((title,) + f for f in flags)
        if rows:
            print("| Operation | Size | Ours | range | Peer | Peer's | range | Ratio | rounds' range | Target | Verdict | Notes |")
            print("|---|---|---:|---:|---|---:|---:|---:|---:|---:|---|---|")
            for op, size, ours, peer_name, peer, rr, target, verdict, note in rows:
                print(f"| {op} | {size} | {fmt_ms(ours.median())} | {fmt_pct(ours.spread())} | "
                      f"{peer_name} | {fmt_ms(peer.median())} | {fmt_pct(peer.spread())} | "
                      f"{fmt_ratio(rr)} | {fmt_pct(rr[3] if rr else None)} | {'–' if target == float('inf') else f'{target:g}'} | {verdict} | {note} |")
            print()
        if others:
            print(f"### {title}: benchmarks without a peer, and baselines\n")
            print("| Benchmark | Median ms | range | Notes |")
            print("|---|---:|---:|---|")
            for r in sorted(others, key=lambda r: r.name.lower()):
                median = "error: " + r.error if r.error else fmt_ms(r.median())
                print(f"| {r.name} | {median} | {fmt_pct(r.spread())} | {notes_of(r)} |")
            print()

    print("## Flagged: rounds that disagree\n")
    if not all_flags:
        print(f"None: every ratio's rounds agree within {FLAG_RANGE:.0f} %.\n")
    else:
        print("These ratios are no result: their rounds differ by more than "
              f"{FLAG_RANGE:.0f} %, so they are neither met nor missed.\n")
        print("| Run | Operation | Size | Peer | Lowest | Median | Highest | Apart |")
        print("|---|---|---|---|---:|---:|---:|---:|")
        for title, op, size, peer_name, (m, lo, hi, spread) in all_flags:
            print(f"| {title} | {op} | {size} | {peer_name} | {lo:.2f} | {m:.2f} | {hi:.2f} | {spread:.0f} % |")
        print()

    print("## Targets not met\n")
    if not all_misses:
        print("None: every comparison is at or under its target.\n")
    else:
        print("| Run | Operation | Size | Peer | Ratio | Target | |")
        print("|---|---|---|---|---:|---:|---|")
        for title, op, size, peer_name, ratio, target, verdict in all_misses:
            print(f"| {title} | {op} | {size} | {peer_name} | "
                  f"{'–' if ratio is None else f'{ratio:.2f}'} | {target:g} | {verdict} |")
        print()
        print("Why, for each operation above:\n")
        for op in sorted({m[1] for m in all_misses}, key=str.lower):
            print(f"- **{op}**: {notes.get(op, 'no reason recorded.')}")
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
