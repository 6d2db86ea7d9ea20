#!/usr/bin/env python3
"""Runs one benchmark of two commits side by side and reports their ratio.

    python3 tools/bench_compare.py OLD NEW BENCH [--filter REGEX] [--pair A:B] [--tcl]

OLD and NEW are commits (anything git rev-parse takes), or "." for the
working tree as it is. Each is exported into its own folder under
$BRASMOK_BENCH_DIR (/tmp/brasmok-bench) and built there in Release, only the
target BENCH (e.g. nmemory_bench); a commit's build is kept for the next
call. Then, for five rounds, both binaries run at the same time, each pinned
to a core of its own (the two cores swap every round, and so does the start
order), and every benchmark's CPU time is read, the least of --reps (3)
repetitions inside the round. The machine is shared: a figure is only the
ratio of two runs that met the same load.

Printed per benchmark: both medians and NEW/OLD as the median ratio of the
rounds with its range. --pair A:B also prints A/B inside each binary
(B from the other binary of the same round when one lacks it), e.g. a zone
benchmark against its C library peer. --tcl runs bench/shell_bench.tcl on a
third core in the same rounds and prints each shell benchmark against it.
"""

import argparse
import hashlib
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.environ.get("BRASMOK_BENCH_DIR", "/tmp/brasmok-bench")

# The Tcl script's cases, by the shell benchmark they match.
TCL_CASES = {
    "BM_WhileArithmetic": "while loop, 999 additions",
    "BM_FunctionCalls": "999 script-function calls",
}


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def export(commit):
    """The folder holding the sources of commit, exported if needed."""
    if commit == ".":
        # One folder per working tree: helpers in other worktrees build theirs beside it.
        dest = os.path.join(WORK, "worktree-" + hashlib.sha1(ROOT.encode()).hexdigest()[:8])
        os.makedirs(dest, exist_ok=True)
        files = subprocess.run(["git", "-C", ROOT, "ls-files", "-co", "--exclude-standard", "-z"],
                               check=True, capture_output=True).stdout
        files = b"\0".join(f for f in files.split(b"\0") if f and os.path.exists(os.path.join(ROOT, f.decode())))
        # tar keeps times of unchanged files, so the build stays incremental.
        tar = subprocess.Popen(["tar", "-C", ROOT, "--null", "-T", "-", "-cf", "-"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE)
        untar = subprocess.Popen(["tar", "-C", dest, "-xpf", "-"], stdin=tar.stdout)
        tar.stdin.write(files)
        tar.stdin.close()
        if tar.wait() or untar.wait():
            sys.exit("bench_compare: cannot copy the working tree")
        return dest, "worktree"
    sha = subprocess.run(["git", "-C", ROOT, "rev-parse", "--verify", commit + "^{commit}"], check=True,
                         capture_output=True, text=True).stdout.strip()
    dest = os.path.join(WORK, sha[:12])
    if not os.path.isdir(os.path.join(dest, "src")):
        os.makedirs(dest, exist_ok=True)
        archive = subprocess.Popen(["git", "-C", ROOT, "archive", sha], stdout=subprocess.PIPE)
        run(["tar", "-C", dest, "-xf", "-"], stdin=archive.stdout)
        if archive.wait():
            sys.exit("bench_compare: git archive failed for " + commit)
    return dest, sha[:12]


def build(src, target):
    out = os.path.join(src, "build")
    log = os.path.join(src, "build.log")
    with open(log, "w") as f:
        try:
            run(["cmake", "-S", src, "-B", out, "-DCMAKE_BUILD_TYPE=Release", "-DBRASMOK_TESTS=OFF"], stdout=f,
                stderr=f)
            run(["cmake", "--build", out, "-j8", "--target", target], stdout=f, stderr=f)
        except subprocess.CalledProcessError:
            sys.exit("bench_compare: build of %s failed, see %s" % (target, log))
    return os.path.join(out, target)


def start_bench(binary, core, filt, min_time, reps):
    out = tempfile.NamedTemporaryFile(prefix="bench-", suffix=".json", delete=False)
    out.close()
    cmd = ["taskset", "-c", str(core), binary, "--benchmark_format=json", "--benchmark_out=" + out.name,
           "--benchmark_out_format=json"]
    if filt:
        cmd.append("--benchmark_filter=" + filt)
    if min_time:
        cmd.append("--benchmark_min_time=" + min_time)
    if reps > 1:
        cmd.append("--benchmark_repetitions=%d" % reps)
    return subprocess.Popen(cmd, stdout=subprocess.DEVNULL), out.name


def read_bench(proc, path):
    if proc.wait():
        sys.exit("bench_compare: a benchmark failed")
    with open(path) as f:
        data = json.load(f)
    os.unlink(path)
    times = {}
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        name = b.get("run_name", b["name"])
        t = b["cpu_time"] * scale
        times[name] = min(t, times.get(name, t))
    return times


def read_tcl(proc):
    out, _ = proc.communicate()
    if proc.returncode:
        sys.exit("bench_compare: tclsh failed")
    times = {}
    for line in out.splitlines():
        m = re.match(r"(.*?)\s+([0-9.]+) us\s+([0-9.]+) us\s*$", line)
        if m:
            times[m.group(1).strip()] = (float(m.group(2)) * 1e3, float(m.group(3)) * 1e3)
    return times


def summary(values):
    return "%.3fx (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))


def fmt_ns(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("bench", help="benchmark target, e.g. nmemory_bench")
    p.add_argument("--filter", default="", help="--benchmark_filter for both binaries")
    p.add_argument("--pair", action="append", default=[], help="A:B, report A/B inside each binary")
    p.add_argument("--tcl", action="store_true", help="also run bench/shell_bench.tcl in every round")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--cores", default="", help="cores to pin to, e.g. 3,4,5 (default: three of ours)")
    p.add_argument("--min-time", default="", help="--benchmark_min_time, e.g. 1s")
    p.add_argument("--reps", type=int, default=3, help="repetitions per round, the least counts")
    a = p.parse_args()

    cores = [int(c) for c in a.cores.split(",")] if a.cores else sorted(os.sched_getaffinity(0))[-3:]
    if len(cores) < (3 if a.tcl else 2):
        sys.exit("bench_compare: not enough cores")
    sides = []
    for commit in (a.old, a.new):
        src, label = export(commit)
        sides.append((label, build(src, a.bench)))
    if sides[0][1] == sides[1][1]:
        sys.exit("bench_compare: both sides are the same build")

    rounds = []  # per round: [old times, new times, tcl times]
    for r in range(a.rounds):
        order = [0, 1] if r % 2 == 0 else [1, 0]
        running = {}
        for k, side in enumerate(order):
            running[side] = start_bench(sides[side][1], cores[(k + r) % 2], a.filter, a.min_time, a.reps)
        tcl = None
        if a.tcl:
            tcl = subprocess.Popen(["taskset", "-c", str(cores[2]), "tclsh8.6",
                                    os.path.join(ROOT, "bench", "shell_bench.tcl")], stdout=subprocess.PIPE,
                                   text=True)
        got = [read_bench(*running[0]), read_bench(*running[1]), read_tcl(tcl) if tcl else {}]
        rounds.append(got)
        print("round %d of %d done" % (r + 1, a.rounds), file=sys.stderr)

    print("old %s, new %s, %s, %d rounds, cores %s" % (sides[0][0], sides[1][0], a.bench, a.rounds, cores))
    names = [n for n in rounds[0][1] if all(n in rd[0] and n in rd[1] for rd in rounds)]
    width = max([len(n) for n in names] + [10])
    print("%-*s %12s %12s   new/old median (range)" % (width, "benchmark", "old", "new"))
    for n in names:
        old = [rd[0][n] for rd in rounds]
        new = [rd[1][n] for rd in rounds]
        print("%-*s %12s %12s   %s" % (width, n, fmt_ns(statistics.median(old)), fmt_ns(statistics.median(new)),
                                       summary([y / x for x, y in zip(old, new)])))
    for pair in a.pair:
        first, second = pair.split(":")
        for side in (0, 1):
            ratios = []
            for rd in rounds:
                if first not in rd[side]:
                    break
                peer = rd[side].get(second, rd[1 - side].get(second))
                if peer is None:
                    break
                ratios.append(rd[side][first] / peer)
            if len(ratios) == len(rounds):
                print("%s %s / %s: %s" % (("old", "new")[side], first, second, summary(ratios)))
    if a.tcl:
        for n, case in TCL_CASES.items():
            for side in (0, 1):
                if all(n in rd[side] and case in rd[2] for rd in rounds):
                    top = [rd[side][n] / rd[2][case][0] for rd in rounds]
                    proc = [rd[side][n] / rd[2][case][1] for rd in rounds]
                    print("%s %s / tclsh: %s top level, %s in a proc" % (("old", "new")[side], n, summary(top),
                                                                       summary(proc)))


if __name__ == "__main__":
    main()
