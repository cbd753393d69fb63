#!/usr/bin/env python3
"""Rewrites the measured parts of bench/README.md from a report of `make bench`:

    tools/bench-readme.py build/bench/report.md bench/README.md

The page's measured parts lie between marker lines, `<!-- report: NAME -->` and
`<!-- /report -->`; everything outside them is the page's own text and is kept. The parts:
  run      the run's date, machine, commit, tools and load
  summary  the summary table; a flagged ratio shows as "flagged", without figures
  notmet   every operation whose ratio is above its target, its figures and its reason
  flagged  how many ratios were flagged in each run
  session  the session benchmarks of the default run
"""
import re
import sys
from collections import OrderedDict


def section(lines, heading):
    """The lines under a heading, up to the next heading of the same or a higher level."""
    level = heading.split(" ")[0]
    out, inside = [], False
    for line in lines:
        if line.strip() == heading:
            inside = True
            continue
        if inside and line.startswith("#") and len(line.split(" ")[0]) <= len(level):
            break
        if inside:
            out.append(line)
    if not inside:
        sys.exit(f"bench-readme: the report has no section '{heading}'")
    return out


def table(lines):
    return [line for line in lines if line.startswith("|")]


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split("|")]


def part_run(report):
    written = next(line for line in report if line.startswith("Written by"))
    m = re.match(r"Written by `make bench` on (.+?): (.+?); commit (\w+), (.+?)\. Every benchmark ran in (\d+) rounds of (\d+) repetitions", written)
    if not m:
        sys.exit("bench-readme: the report's first line is not as expected")
    date, machine, commit, tools, rounds, reps = m.groups()
    loads = [re.search(r": (.+)\.$", line).group(1)
             for line in report if line.startswith("Load average (1 min)")]
    one, default = (loads + ["not recorded", "not recorded"])[:2]
    core = re.search(r"pins the process to core (\d+)", "\n".join(report))
    pinned = f" pinned to core {core.group(1)}" if core else ""
    return [f"`make bench` on {date}, commit {commit}: {machine}, {tools}; {rounds} rounds of {reps} "
            f"repetitions. One-thread run{pinned}, load average (1 min) {one} before and after its "
            f"executables; default run {default} (the default run's own threads count in it)."]


def part_summary(report):
    rows = table(section(report, "## Summary: ours / peer"))
    return [re.sub(r"flagged [0-9.]+–[0-9.]+", "flagged", row) for row in rows]


def part_notmet(report):
    rows = table(section(report, "## Targets not met"))[2:]
    why = {}
    for line in section(report, "## Targets not met"):
        m = re.match(r"- \*\*(.+?)\*\*: (.+)$", line)
        if m:
            why[m.group(1)] = m.group(2)[0].upper() + m.group(2)[1:]
    figures = OrderedDict()
    for row in rows:
        run, operation, size, peer, ratio, target = cells(row)[:6]
        where = ("1 thread" if run.startswith("One thread") else "default") + " " + size
        figures.setdefault((operation, peer, target), []).append(f"{where} {ratio}")
    out = []
    for (operation, peer, target), found in sorted(figures.items(), key=lambda kv: kv[0][0].lower()):
        reason = why.get(operation, "No reason recorded.")
        out.append(f"- **{operation}** against {peer}: {', '.join(found)} (target {target}). {reason}")
    return out


def part_flagged(report):
    rows = table(section(report, "## Flagged: rounds that disagree"))[2:]
    one = sum(1 for row in rows if cells(row)[0].startswith("One thread"))
    return [f"{len(rows)} ratios of this run were flagged (rounds more than 15 % apart): {one} in the "
            f"one-thread run, {len(rows) - one} in the default run. They are listed in the report, "
            f"are neither met nor missed, and are not quoted here."]


def part_session(report):
    rows = table(section(report, "### Default threads: benchmarks without a peer, and baselines"))
    return rows[:2] + [row for row in rows[2:] if cells(row)[0].startswith("BM_")]


PARTS = {"run": part_run, "summary": part_summary, "notmet": part_notmet, "flagged": part_flagged,
         "session": part_session}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    report = open(sys.argv[1], encoding="utf-8").read().splitlines()
    page = open(sys.argv[2], encoding="utf-8").read().splitlines()
    out, skipping, seen = [], False, set()
    for line in page:
        m = re.match(r"<!-- report: (\w+) -->$", line.strip())
        if m:
            name = m.group(1)
            if name not in PARTS:
                sys.exit(f"bench-readme: unknown part '{name}'")
            out.append(line)
            out.extend(PARTS[name](report))
            seen.add(name)
            skipping = True
            continue
        if line.strip() == "<!-- /report -->":
            skipping = False
        if not skipping:
            out.append(line)
    if skipping:
        sys.exit("bench-readme: a part has no end marker")
    missing = set(PARTS) - seen
    if missing:
        sys.exit(f"bench-readme: the page lacks the parts {', '.join(sorted(missing))}")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
