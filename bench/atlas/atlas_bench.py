#!/usr/bin/env python3
"""Full-read cost of tav against a floor program, on synthetic atlases.

For each atlas size N it writes an atlas (generate_atlas.py), then runs, in
turn and several times each:
  floor      atlas_floor: reads every document, parses the JSON ones (nlohmann)
  json       tav --json FRAME
  describe   tav --describe FRAME
and prints the best wall time and the peak resident set of each, with the
ratios to the floor. Output goes to /dev/null. Also prints the start-up time
of `tav --version`, and for each size what the plain read's error count
costs: `tav --json FRAME` against `tav --json --notify-level 0 FRAME` (a
read that may not say the count does not make it), run alternately.
atlas_error_count runs one side of that read in a process of its own, for a
profiler.

    atlas_bench.py [--build DIR] [--sizes 100,500,2000] [--runs K] [--work DIR]
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GNU_TIME = "/usr/bin/time"  # Debian package "time"


def run_once(argv):
    """Wall seconds and peak RSS (MB) of one run; fails loudly on a bad exit.

    The peak comes from GNU time: a child forked from this interpreter would
    report the interpreter's own resident set when that is the larger."""
    with tempfile.NamedTemporaryFile("r") as report, open(os.devnull, "wb") as devnull:
        start = time.perf_counter()
        proc = subprocess.run([GNU_TIME, "-f", "%M", "-o", report.name] + argv,
                              stdout=devnull, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if proc.returncode != 0:
            sys.exit("%s exited %d:\n%s" % (" ".join(argv), proc.returncode,
                                            proc.stderr.decode(errors="replace")[-2000:]))
        peak_kb = int(report.read().split()[-1])
    return elapsed, peak_kb / 1024.0


def count_cost(tav, frame, runs):
    """Wall and CPU time of `tav --json FRAME` (with the error count) against
    the same read at notify level 0 (without it), run alternately: medians
    of each side and the median of each pair's ratio."""
    sides = {"without": ([tav, "--json", "--notify-level", "0", frame], [], []),
             "with": ([tav, "--json", frame], [], [])}
    for i in range(runs):
        for name in (("without", "with") if i % 2 else ("with", "without")):
            argv, walls, cpus = sides[name]
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            walls.append(time.perf_counter() - start)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    lines = ["tav --json, %d alternating runs each:  median wall s   median cpu s" % runs]
    for name in ("without", "with"):
        _, walls, cpus = sides[name]
        lines.append("  %-34s %8.4f %14.4f" % (name + " count", statistics.median(walls), statistics.median(cpus)))
    ratio = lambda k: 100 * (statistics.median(sides["with"][k]) / statistics.median(sides["without"][k]) - 1)
    paired = lambda k: 100 * (statistics.median(
        w / o for w, o in zip(sides["with"][k], sides["without"][k])) - 1)
    # A shared host's speed drifts over seconds: each pair ran back to back,
    # so its ratio is the figure drift touches least.
    lines.append("  %-34s %+7.1f%% %+13.1f%%" % ("cost (median of paired ratios)", paired(1), paired(2)))
    lines.append("  %-34s %+7.1f%% %+13.1f%%" % ("cost (of the medians)", ratio(1), ratio(2)))
    return "\n".join(lines)


def measure(argv, runs):
    times, rss = [], []
    for _ in range(runs):
        t, r = run_once(argv)
        times.append(t)
        rss.append(r)
    return min(times), max(rss)


def atlas_size(root):
    count, total = 0, 0
    for base, _, files in os.walk(os.path.join(root, "atlas")):
        for f in files:
            count += 1
            total += os.path.getsize(os.path.join(base, f))
    return count, total


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="build tree (default: ./build)")
    ap.add_argument("--sizes", default="100,500,2000", help="atlas sizes in maps")
    ap.add_argument("--runs", type=int, default=3, help="runs per command (best time, highest RSS)")
    ap.add_argument("--work", help="folder for the atlases (default: a temporary one, removed)")
    args = ap.parse_args()

    tav = os.path.join(args.build, "bin", "tav")
    floor = os.path.join(args.build, "bin", "atlas_floor")
    for exe in (tav, floor):
        if not os.access(exe, os.X_OK):
            sys.exit("missing %s: build the tree first (benchmarks on)" % exe)

    work = args.work or tempfile.mkdtemp(prefix="zop-atlas-bench-")
    try:
        version = min(run_once([tav, "--version"])[0] for _ in range(max(10, args.runs)))
        print("tav --version start-up: %.1f ms (best of %d)" % (version * 1000, max(10, args.runs)))
        print()
        header = ("maps", "docs", "KB", "floor s", "json s", "describe s", "json/floor", "describe/floor",
                  "floor MB", "json MB", "describe MB", "json/floor", "describe/floor")
        print("%6s %6s %7s | %8s %8s %10s %10s %14s | %8s %8s %11s %10s %14s" % header)
        costs = []
        for n in (int(s) for s in args.sizes.split(",")):
            root = os.path.join(work, "n%d" % n)
            shutil.rmtree(root, ignore_errors=True)
            frame = subprocess.check_output([sys.executable, os.path.join(HERE, "generate_atlas.py"), str(n), root],
                                            text=True).strip()
            docs, size = atlas_size(root)
            f_t, f_m = measure([floor, os.path.join(root, "manifest.txt")], args.runs)
            j_t, j_m = measure([tav, "--json", frame], args.runs)
            d_t, d_m = measure([tav, "--describe", frame], args.runs)
            print("%6d %6d %7d | %8.3f %8.3f %10.3f %10.1f %14.1f | %8.1f %8.1f %11.1f %10.1f %14.1f" % (
                n, docs, size // 1024, f_t, j_t, d_t, j_t / f_t, d_t / f_t, f_m, j_m, d_m, j_m / f_m, d_m / f_m))
            sys.stdout.flush()
            costs.append((n, count_cost(tav, frame, max(101, 6 * args.runs))))
            if not args.work:
                shutil.rmtree(root, ignore_errors=True)
        for n, report in costs:
            print()
            print("N = %d, the plain read's error count:" % n)
            print(report.rstrip())
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
