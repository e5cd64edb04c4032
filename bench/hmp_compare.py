#!/usr/bin/env python3
"""Times `hmp extract` against `dehamper` on the same archives.

Run bench/run first: it builds the Release programs and makes the archives in
its work folder (one per method and kind, and one of many small entries).
Then:

  bench/hmp_compare.py [--work /tmp/dehamper-bench] [--bin build-bench] [--runs 7]

Both programs write the data forks only (hmp with --forks=none), so the two
do the same work; a second hmp row adds the default AppleDouble sidecars. Each
run gets a fresh, empty output folder made before the clock starts, the runs
of the programs are interleaved so that a slow moment of the machine hits all
alike, and times are medians. The verdict compares processor time (user and
system, from the kernel's accounting of each child), which a busy machine
disturbs far less than the wall clock; wall-clock medians are shown beside.
A row passes when hmp takes at most 5 % longer than dehamper. The exit status
is 1 when a row does not pass.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LIMIT = 1.05


def timed(argv, cwd):
    """(wall seconds, processor seconds) of one run."""
    with tempfile.TemporaryFile() as err:
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t0
        if os.waitstatus_to_exitcode(status) != 0:
            err.seek(0)
            raise RuntimeError("%s failed: %s" % (" ".join(argv),
                                                  err.read().decode("utf-8", "replace")))
        return wall, usage.ru_utime + usage.ru_stime


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default="/tmp/dehamper-bench")
    ap.add_argument("--bin", default=os.path.join(root, "build-bench"))
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()

    subprocess.run(["cmake", "--build", args.bin, "--target", "dehamper", "hmp"], check=True,
                   stdout=subprocess.DEVNULL)
    dehamper = os.path.join(args.bin, "dehamper")
    hmp = os.path.join(args.bin, "hmp")
    archives = sorted(glob.glob(os.path.join(args.work, "archives", "*.hmp")))
    archives += glob.glob(os.path.join(args.work, "list", "entries.hmp"))
    if not archives:
        sys.exit("hmp_compare: no archives in %s (run bench/run first)" % args.work)

    programs = [
        ("dehamper", lambda a, d: [dehamper, a]),
        ("hmp --forks=none", lambda a, d: [hmp, "extract", "--forks=none", "-C", d, a]),
        ("hmp (AppleDouble)", lambda a, d: [hmp, "extract", "-C", d, a]),
    ]
    scratch = tempfile.mkdtemp(prefix="hmp-compare-", dir=args.work)
    failed = False
    print("| archive | dehamper cpu s | hmp --forks=none cpu s | ratio | hmp (AppleDouble) cpu s "
          "| ratio | wall s: dehamper / none / AppleDouble |")
    print("|---|---|---|---|---|---|---|")
    try:
        for archive in archives:
            times = [[] for _ in programs]
            for _ in range(args.runs):
                for i, (_, cmd) in enumerate(programs):
                    d = tempfile.mkdtemp(dir=scratch)
                    times[i].append(timed(cmd(archive, d), d))
                    shutil.rmtree(d, ignore_errors=True)
            wall = [statistics.median(w for w, _ in t) for t in times]
            cpu = [statistics.median(c for _, c in t) for t in times]
            ratio = cpu[1] / cpu[0]
            ratio_ad = cpu[2] / cpu[0]
            mark = "" if ratio <= LIMIT else " (over 5 %)"
            failed |= ratio > LIMIT
            print("| %s | %.3f | %.3f | %.3f%s | %.3f | %.3f | %.3f / %.3f / %.3f |" %
                  (os.path.basename(archive), cpu[0], cpu[1], ratio, mark, cpu[2], ratio_ad,
                   wall[0], wall[1], wall[2]), flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
