#!/usr/bin/env python3
"""Times whole-process extraction by dehamper against the peer tools and
prints the results table. bench/run prepares everything this reads:

  WORK/corpus/KIND.EXT          the raw bytes of each kind
  WORK/archives/METHOD-KIND.hmp one archive per method and kind (absent when
                                the writer has no encoder for the method)
  WORK/peers/KIND.gz            gzip -6 of the bytes (gzip -d, libdeflate-gunzip)
  WORK/peers/KIND.H.gz          pigz -H, Huffman codes only (libdeflate-gunzip)
  WORK/peers/KIND.Z, KIND.b14.Z compress at 16 and at 14 bits (uncompress)
  WORK/peers/KIND.m2.Z          our method-2 stream behind a compress header
  WORK/peers/KIND.lzh           our method-5 stream as an -lh1- member "out" (lhasa)
  WORK/list/entries.hmp         an archive of many small entries, for -l

Every command runs with a fresh, empty output directory made before the clock
starts; the runs of a row and of its peers are interleaved (ours, peer 1,
peer 2, ours, ...) so that a slow moment of the machine hits all of them
alike. Times are medians. Peak RSS is taken in the untimed check run, under
GNU time: the kernel's figure for a child forked from this Python process
would include the pages it shared with Python before exec.
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

KINDS = [("english", "english.txt"), ("source", "source.txt"),
         ("records", "records.bin"), ("random", "random.bin")]

# Row name, archive tag, peers.
METHODS = [
    ("0", "0", ["cp"]),
    ("1", "1", ["dehamper -m 0"]),
    ("2", "2", ["uncompress -b 14", "uncompress", "uncompress, our stream"]),
    ("3", "3", ["libdeflate-gunzip -H"]),
    ("5", "5", ["lhasa, our stream"]),
    ("8", "8", ["uncompress -b 14", "uncompress"]),
    ("13 sent", "13", ["gzip -d", "libdeflate-gunzip"]),
    ("13 preset", "13p", ["gzip -d", "libdeflate-gunzip"]),
]

# The goals: archive tag -> (the peers they are against, the least ratio on
# english, source and records, the least on random).
GOALS = {
    "0": (["cp"], 0.9, 0.9),
    "1": (["dehamper -m 0"], 0.9, 0.9),
    "2": (["uncompress -b 14", "uncompress", "uncompress, our stream"], 1.5, 1.2),
    "3": (["libdeflate-gunzip -H"], 1.0, 0.9),
    "5": (["lhasa, our stream"], 2.0, 2.0),
    "8": (["uncompress -b 14", "uncompress"], 1.5, 1.0),
    "13": (["libdeflate-gunzip"], 1.0, 0.6),
    "13p": (["libdeflate-gunzip"], 1.0, 0.6),
}

MB = 1e6


def run_timed(argv, cwd, stdout_path=None):
    """Runs argv in cwd with its output in stdout_path (or nowhere); returns
    (seconds, peak RSS in KiB, exit code, what it wrote to standard error)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    with tempfile.TemporaryFile() as err:
        try:
            t0 = time.perf_counter()
            p = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
            _, status, usage = os.wait4(p.pid, 0)
            t = time.perf_counter() - t0
            p.returncode = os.waitstatus_to_exitcode(status)
        finally:
            if stdout_path:
                out.close()
        err.seek(0)
        return t, usage.ru_maxrss, p.returncode, err.read()


def run_measured(argv, cwd, stdout_path):
    """Runs argv once under GNU time; returns (exit code, peak RSS in KiB)."""
    with tempfile.NamedTemporaryFile(dir=os.path.dirname(cwd)) as report:
        with open(stdout_path, "wb") as out:
            rc = subprocess.call(["/usr/bin/time", "-q", "-f", "%M", "-o", report.name] + argv,
                                 cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL)
        lines = open(report.name).read().split()
        return rc, int(lines[-1]) if lines and lines[-1].isdigit() else 0


class Bench:
    def __init__(self, args):
        self.work = os.path.abspath(args.work)
        self.dehamper = os.path.abspath(os.path.join(args.bin, "dehamper"))
        self.runs = args.runs
        self.scratch = tempfile.mkdtemp(prefix="out-", dir=self.work)
        self.uncompress = shutil.which("uncompress.real") or "uncompress"

    def fresh(self):
        d = tempfile.mkdtemp(dir=self.scratch)
        return d

    def done(self, d):
        shutil.rmtree(d, ignore_errors=True)

    def ours(self, archive):
        def cmd(d):
            return [self.dehamper, archive], None
        return cmd

    def peer(self, name, kind_file, kind):
        raw = os.path.join(self.work, "corpus", kind_file)
        peers = os.path.join(self.work, "peers", kind)
        stored = os.path.join(self.work, "archives", "0-%s.hmp" % kind)
        inputs = {"gzip -d": ".gz", "libdeflate-gunzip": ".gz", "libdeflate-gunzip -H": ".H.gz",
                  "uncompress": ".Z", "uncompress -b 14": ".b14.Z",
                  "uncompress, our stream": ".m2.Z", "lhasa, our stream": ".lzh"}

        def cmd(d):
            out = os.path.join(d, "out")
            if name == "cp":
                return ["cp", raw, out], None
            if name == "dehamper -m 0":
                # Extracts the stored archive's one file, under its own name.
                return [self.dehamper, stored], None
            src = peers + inputs[name]
            if name in ("gzip -d",):
                return ["gzip", "-d", "-c", src], out
            if name.startswith("libdeflate-gunzip"):
                return ["libdeflate-gunzip", "-c", src], out
            if name.startswith("uncompress"):
                return [self.uncompress, "-c", src], out
            if name == "lhasa, our stream":
                return ["lhasa", "xq", src], None   # writes the member "out"
            raise ValueError(name)
        return cmd

    def once(self, cmd):
        d = self.fresh()
        argv, stdout_path = cmd(d)
        r = run_timed(argv, d, stdout_path)
        return d, r

    def check_ours(self, archive, raw):
        """One untimed run that must reproduce the raw bytes exactly."""
        d = self.fresh()
        log = d + ".log"
        rc, rss = run_measured([self.dehamper, archive], d, log)
        with open(log, "rb") as f:
            out = f.read()
        os.unlink(log)
        self.rss = rss
        try:
            files = [os.path.join(r, f) for r, _, fs in os.walk(d) for f in fs]
            if rc != 0:
                first = out.decode("latin-1").strip().splitlines()
                return "decoder failed: " + (first[-1] if first else "exit %d" % rc)
            if len(files) != 1:
                return "decoder failed: %d files written" % len(files)
            if not filecmp.cmp(files[0], raw, shallow=False):
                return "decoder failed: output differs"
            return None
        finally:
            self.done(d)

    def check_peer(self, cmd, raw):
        d, (_, _, rc, err) = self.once(cmd)
        try:
            files = [os.path.join(r, f) for r, _, fs in os.walk(d) for f in fs]
            ok = rc == 0 and len(files) == 1 and filecmp.cmp(files[0], raw, shallow=False)
            why = err.decode("latin-1").strip() or "exit %d, %d files written" % (rc, len(files))
            return None if ok else "peer failed: " + why
        finally:
            self.done(d)

    def timed(self, cmds):
        """Interleaved runs; returns the median seconds of each command."""
        times = [[] for _ in cmds]
        for _ in range(self.runs):
            for i, cmd in enumerate(cmds):
                d, (t, _, rc, _) = self.once(cmd)
                self.done(d)
                if rc != 0:
                    raise RuntimeError("a timed run failed: %s" % cmd(d)[0])
                times[i].append(t)
        return [statistics.median(ts) for ts in times]

    def listing(self):
        archive = os.path.join(self.work, "list", "entries.hmp")
        if not os.path.exists(archive):
            return None
        d = self.fresh()
        log = d + ".log"
        rc, peak = run_measured([self.dehamper, "-l", archive], d, log)
        with open(log, "rb") as f:
            out = f.read().decode("latin-1").strip().splitlines()
        if rc != 0 or not out:
            return "failed: " + (out[-1] if out else "exit %d, nothing printed" % rc)
        ts = []
        for _ in range(self.runs):
            t, _, rc, _ = run_timed([self.dehamper, "-l", archive], d)
            ts.append(t)
        self.done(d)
        return statistics.median(ts), peak


def goal_table(ratios, only):
    """The ratios per kind beside the goals, one line per method and peer."""
    kinds = [k for k, _ in KINDS]
    out = ["| method | peer | ratio %s | goal | met |" % " / ".join(kinds),
           "|---|---|---|---|---|"]
    for label, tag, _ in METHODS:
        if (only and tag not in only) or tag not in GOALS:
            continue
        peers, text_goal, random_goal = GOALS[tag]
        for p in peers:
            got = [ratios.get((tag, p, k)) for k in kinds]
            shown = " / ".join("-" if r is None else "%.2f" % r for r in got)
            goals = [random_goal if k == "random" else text_goal for k in kinds]
            if any(r is None for r in got):
                met = "not measured"
            else:
                short = [k for k, r, g in zip(kinds, got, goals) if r < g]
                met = "yes" if not short else "no: " + ", ".join(short)
            goal = (">= %.1f" % text_goal if text_goal == random_goal else
                    ">= %.1f, random >= %.1f" % (text_goal, random_goal))
            out.append("| %s | %s | %s | %s | %s |" % (label, p, shown, goal, met))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--entries", type=int, default=10000)
    ap.add_argument("--markdown", help="also write the table here")
    ap.add_argument("--methods", help="only these archive tags, comma-separated (0,13p,...)")
    args = ap.parse_args()
    b = Bench(args)

    header = ["method", "kind", "input MB", "packed MB", "output MB/s", "peer", "peer MB/s",
              "ratio", "peak RSS MB"]
    rows = []
    notes = []
    worst_rss = 0
    ratios = {}  # (tag, peer, kind) -> ratio
    only = set(args.methods.split(",")) if args.methods else None
    for label, tag, peers in METHODS:
        if only and tag not in only:
            continue
        for kind, kind_file in KINDS:
            raw = os.path.join(b.work, "corpus", kind_file)
            size = os.path.getsize(raw)
            archive = os.path.join(b.work, "archives", "%s-%s.hmp" % (tag, kind))
            base = [label, kind, "%.1f" % (size / MB)]
            if not os.path.exists(archive):
                rows.append(base + ["-", "missing (no encoder)", "", "", "", ""])
                continue
            packed = "%.1f" % (os.path.getsize(archive) / MB)
            problem = b.check_ours(archive, raw)
            if problem:
                rows.append(base + [packed, "missing (%s)" % problem, "", "", "", ""])
                continue
            peer_cmds = [(p, b.peer(p, kind_file, kind)) for p in peers]
            usable = []
            for p, c in peer_cmds:
                err = b.check_peer(c, raw)
                if err:
                    notes.append("%s on %s: %s" % (p, kind, err))
                else:
                    usable.append((p, c))
            res = b.timed([b.ours(archive)] + [c for _, c in usable])
            t, m = res[0], b.rss
            worst_rss = max(worst_rss, m)
            ours = size / MB / t
            rss = "%.1f" % (m * 1024 / MB)
            if not usable:
                rows.append(base + [packed, "%.0f" % ours, "-", "", "", rss])
            for (p, _), pt in zip(usable, res[1:]):
                theirs = size / MB / pt
                ratios[(tag, p, kind)] = ours / theirs
                rows.append(base + [packed, "%.0f" % ours, p, "%.0f" % theirs,
                                    "%.2f" % (ours / theirs), rss])
            sys.stderr.write("  timed %s %s\n" % (label, kind))

    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(header)]
    lines = ["| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    for r in rows:
        lines.append("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")

    lines += [""] + goal_table(ratios, only)

    lst = b.listing()
    if lst is None:
        lines.append("\nListing (-l) of %d entries: missing (no archive)" % args.entries)
    elif isinstance(lst, str):
        lines.append("\nListing (-l) of %d entries: %s" % (args.entries, lst))
    else:
        lines.append("\nListing (-l) of %d entries: %.3f s, peak RSS %.1f MB"
                     % (args.entries, lst[0], lst[1] * 1024 / MB))
    lines.append("Largest peak RSS of any extraction: %.1f MB" % (worst_rss * 1024 / MB))
    lines.append("Medians of %d runs; MB = 10^6 bytes; ratio = output MB/s / peer MB/s."
                 % args.runs)
    for n in notes:
        lines.append("Note: " + n)
    text = "\n".join(lines)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")
    shutil.rmtree(b.scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
