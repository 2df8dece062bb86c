#!/usr/bin/env python3
"""Times build/compress and build/compress12 against gzip, zstd and lz4 on three 64 MiB corpora.

    run_bench.py [--build-dir DIR] [--runs N] [--large | --no-large] [--source DIR]

The corpora come from bench/make_corpora.py (../shared/corpus, or seeded stand-ins when that is
absent) and are written to DIR/bench-data. Every program runs as its own process under
/usr/bin/time, which reports the peak resident memory of that process alone; the wall time is
taken around it here. The runs are interleaved: round after round, every measured command once
per round. Every restored output is compared byte for byte with what was compressed, and every
compressed output with the one of the first round.

The Markdown report goes to standard output and to DIR/bench-results.md.

Environment: BENCH_RUNS (rounds, default 5), BENCH_LARGE=0 to leave out the 1 GiB pipe runs,
BENCH_ARGS (more options, given by make bench).
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
TIME = "/usr/bin/time"
MIB = 1024 * 1024
GIB = 1024 * MIB
CHUNK = 4 * MIB

CORPUS_NOTES = {
    "mix": "all corpus files one after the other, repeated",
    "text": "the *.txt files, each up to its Ctrl-Z, repeated",
    "maps": "the binary file mapsdatazrh, repeated",
}


def fail(message):
    print(f"run_bench: {message}", file=sys.stderr)
    sys.exit(1)


def progress(message):
    print(message, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# One measured process.


class Measurement:
    def __init__(self):
        self.seconds = []
        self.cpu_seconds = []
        self.peak_kib = []


def run_process(argv, stdin_path=None, stdout_path=None, cwd=None, scratch=None,
                allowed=(0,)):
    """Runs argv under /usr/bin/time; returns (wall seconds, cpu seconds, peak RSS KiB)."""
    memory_file = scratch / "time.out"
    error_file = scratch / "stderr.out"
    program = shutil.which(argv[0]) or argv[0]
    command = [TIME, "-f", "%M", "-o", str(memory_file), "--", program] + argv[1:]
    opened = []

    def open_fd(path, flags):
        fd = os.open(path, flags, 0o644)
        opened.append(fd)
        return fd

    try:
        stdin_fd = open_fd(stdin_path or os.devnull, os.O_RDONLY)
        stdout_fd = open_fd(stdout_path or os.devnull, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        stderr_fd = open_fd(error_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        actions = [
            (os.POSIX_SPAWN_DUP2, stdin_fd, 0),
            (os.POSIX_SPAWN_DUP2, stdout_fd, 1),
            (os.POSIX_SPAWN_DUP2, stderr_fd, 2),
        ]
        previous = os.getcwd()
        if cwd is not None:
            os.chdir(cwd)
        try:
            start = time.perf_counter()
            pid = os.posix_spawn(TIME, command, os.environ, file_actions=actions)
            _, status, usage = os.wait4(pid, 0)
            wall = time.perf_counter() - start
        finally:
            os.chdir(previous)
    finally:
        for fd in opened:
            os.close(fd)
    code = os.waitstatus_to_exitcode(status)
    if code not in allowed:
        errors = error_file.read_text(errors="replace").strip()
        fail(f"{' '.join(argv)} ended with status {code}: {errors}")
    # With a status other than 0, time puts a line about it before the figure.
    peak = int(memory_file.read_text().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak


def same_bytes(a, b):
    return subprocess.run(["cmp", "-s", str(a), str(b)]).returncode == 0


def check_same(a, b, what):
    if not same_bytes(a, b):
        fail(f"{what}: {a} and {b} differ")


# ---------------------------------------------------------------------------------------------
# The programs.


class Tool:
    """A compressor with its commands for files, filters and restoring."""

    def __init__(self, label, file_argv, filter_argv, restore_argv, suffix):
        self.label = label
        self.file_argv = file_argv  # compresses the named file in place (None: not measured)
        self.filter_argv = filter_argv
        self.restore_argv = restore_argv
        self.suffix = suffix


def version_of(program, argv):
    try:
        out = subprocess.run([program] + argv, capture_output=True, text=True, timeout=10)
    except OSError:
        return "?"
    text = (out.stdout or out.stderr).strip().splitlines()
    return text[0].strip("* ") if text else "?"


def peer_tools():
    tools = []
    missing = []
    if shutil.which("gzip"):
        for level in ("-1", "-6"):
            tools.append(Tool(f"gzip {level}", ["gzip", level], ["gzip", level, "-c"],
                              ["gzip", "-d", "-c"], ".gz"))
    else:
        missing.append("gzip")
    if shutil.which("zstd"):
        tools.append(Tool("zstd -1 -T1", ["zstd", "-1", "-T1", "-q", "--rm"],
                          ["zstd", "-1", "-T1", "-q", "-c"], ["zstd", "-d", "-q", "-c"], ".zst"))
    else:
        missing.append("zstd")
    if shutil.which("lz4"):
        tools.append(Tool("lz4 -1", ["lz4", "-1", "-q", "-m", "--rm"], ["lz4", "-1", "-q", "-c"],
                          ["lz4", "-d", "-q", "-c"], ".lz4"))
    else:
        missing.append("lz4")
    versions = {
        "gzip": version_of("gzip", ["--version"]) if "gzip" not in missing else None,
        "zstd": version_of("zstd", ["--version"]) if "zstd" not in missing else None,
        "lz4": version_of("lz4", ["--version"]) if "lz4" not in missing else None,
    }
    return tools, missing, versions


# ---------------------------------------------------------------------------------------------
# The measured jobs of one corpus.


class Job:
    """One measured command. kind is the work it does: file, text-file, filter, restore,
    text-restore; the reference job of each kind is ours."""

    def __init__(self, label, kind, argv, prepare, stdin=None, stdout=None, cwd=None,
                 output=None, check=None, reference=False, allowed=(0,)):
        self.label = label
        self.kind = kind
        self.argv = argv
        self.prepare = prepare
        self.stdin = stdin
        self.stdout = stdout
        self.cwd = cwd
        self.output = output  # the file whose size is the job's result
        self.check = check  # called after every run with the run's index
        self.reference = reference
        self.allowed = allowed  # exit statuses that are no failure
        self.measurement = Measurement()
        self.output_bytes = None


def copy_fresh(source, target, *remove):
    for path in remove:
        path.unlink(missing_ok=True)
    target.unlink(missing_ok=True)
    shutil.copy2(source, target)  # the same date each time, which gzip records


def stream_transform(source, target, transform):
    with open(source, "rb") as f, open(target, "wb") as out:
        for block in iter(lambda: f.read(CHUNK), b""):
            out.write(transform(block))


def jobs_for_corpus(name, corpus, work, build_dir, tools):
    """The jobs of one corpus in the order of a round."""
    ours = str(build_dir / "compress")
    ours12 = str(build_dir / "compress12")
    jobs = []
    keep = {}  # first-round outputs to compare later rounds with

    def verify_restore(restore_argv, compressed, expected, what):
        restored = work / "verify.out"
        with open(compressed, "rb") as i, open(restored, "wb") as o:
            subprocess.run(restore_argv, stdin=i, stdout=o, check=True)
        check_same(restored, expected, what)
        restored.unlink()

    def same_as_first(path, key, restore_argv=None, expected=None):
        """Compares a compressed output with the first round's; that one is restored and
        compared with the original once."""

        def check(run):
            if run == 0:
                kept = work / f"first-{key}"
                shutil.copyfile(path, kept)
                keep[key] = kept
                if restore_argv is not None:
                    verify_restore(restore_argv, path, expected, f"{key} round trip")
            else:
                check_same(path, keep[key], f"{key} output of round {run + 1}")

        return check

    def restored_equals(path, expected, key):
        def check(run):
            check_same(path, expected, f"{key} round trip (round {run + 1})")
            path.unlink()

        return check

    # The bytes a text-mode run reads (carriage returns dropped; the corpus has no Ctrl-Z) and
    # those a text-mode restore writes (each line feed preceded by a carriage return).
    text_read = work / "expected-text-read"
    text_restored = work / "expected-text-restored"
    if name == "text":
        with open(corpus, "rb") as f:
            for block in iter(lambda: f.read(CHUNK), b""):
                if b"\x1a" in block:
                    fail(f"{corpus} holds a Ctrl-Z; text mode would stop there")
        stream_transform(corpus, text_read, lambda b: b.replace(b"\r", b""))
        stream_transform(text_read, text_restored, lambda b: b.replace(b"\n", b"\r\n"))

    # Ours, on a named file (the program replaces it by NAME.Z) in image mode.
    d = work / "ours-file"
    d.mkdir(parents=True, exist_ok=True)
    f = d / name
    jobs.append(Job("compress -i FILE", "file", [ours, "-i", name],
                    lambda f=f, d=d: copy_fresh(corpus, f, d / (name + ".Z")), cwd=d,
                    output=d / (name + ".Z"),
                    check=same_as_first(d / (name + ".Z"), "ours-file",
                                        [ours, "-d", "-i"], corpus),
                    reference=True))
    if name == "text":
        d = work / "ours-text-file"
        d.mkdir(parents=True, exist_ok=True)
        f = d / name
        text_stream = work / "ours-text.Z"
        check_text = same_as_first(d / (name + ".Z"), "ours-text-file", [ours, "-d", "-i"],
                                   text_read)

        def keep_text_stream(run, d=d):
            check_text(run)
            shutil.copyfile(d / (name + ".Z"), text_stream)

        jobs.append(Job("compress FILE (text mode)", "text-file", [ours, name],
                        lambda f=f, d=d: copy_fresh(corpus, f, d / (name + ".Z")), cwd=d,
                        output=d / (name + ".Z"), check=keep_text_stream, reference=True))

    for label, program in (("compress", ours), ("compress12", ours12)):
        compressed = work / f"{label}.filter.Z"
        restored = work / f"{label}.restored"
        jobs.append(Job(f"{label} -i < in > out", "filter", [program, "-i"], lambda: None,
                        stdin=corpus, stdout=compressed, output=compressed,
                        check=same_as_first(compressed, f"{label}-filter", None),
                        reference=label == "compress", allowed=(0, 2)))
        jobs.append(Job(f"{label} -d -i < in > out", "restore", [program, "-d", "-i"],
                        lambda: None, stdin=compressed, stdout=restored,
                        check=restored_equals(restored, corpus, f"{label} -d -i"),
                        reference=label == "compress"))
        if name == "text" and label == "compress":
            restored_text = work / "compress.restored-text"
            jobs.append(Job("compress -d < in > out (text mode)", "text-restore",
                            [program, "-d"], lambda: None, stdin=work / "ours-text.Z",
                            stdout=restored_text,
                            check=restored_equals(restored_text, text_restored, "compress -d"),
                            reference=True))

    for tool in tools:
        key = tool.label.replace(" ", "")
        d = work / f"{key}-file"
        d.mkdir(parents=True, exist_ok=True)
        f = d / name
        out = d / (name + tool.suffix)
        jobs.append(Job(f"{tool.label} FILE", "file", tool.file_argv + [name],
                        lambda f=f, out=out: copy_fresh(corpus, f, out), cwd=d, output=out,
                        check=same_as_first(out, f"{key}-file", tool.restore_argv, corpus)))
        compressed = work / f"{key}.filter{tool.suffix}"
        restored = work / f"{key}.restored"
        jobs.append(Job(f"{tool.label} < in > out", "filter", tool.filter_argv, lambda: None,
                        stdin=corpus, stdout=compressed, output=compressed,
                        check=same_as_first(compressed, f"{key}-filter", None)))
        jobs.append(Job(f"{tool.label} -d < in > out", "restore", tool.restore_argv,
                        lambda: None, stdin=compressed, stdout=restored,
                        check=restored_equals(restored, corpus, f"{tool.label} -d")))
    return jobs


def run_corpus(name, corpus, work, build_dir, tools, runs):
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    jobs = jobs_for_corpus(name, corpus, work, build_dir, tools)
    # Warm the page cache with the corpus, so that the first job does not pay for the disk.
    with open(corpus, "rb") as f:
        while f.read(CHUNK):
            pass
    for run in range(runs):
        progress(f"  {name}: round {run + 1} of {runs}")
        for job in jobs:
            job.prepare()
            wall, cpu, peak = run_process(job.argv, job.stdin, job.stdout, job.cwd, work,
                                          job.allowed)
            job.measurement.seconds.append(wall)
            job.measurement.cpu_seconds.append(cpu)
            job.measurement.peak_kib.append(peak)
            if job.output is not None:
                job.output_bytes = job.output.stat().st_size
            if job.check is not None:
                job.check(run)
    shutil.rmtree(work, ignore_errors=True)
    return jobs


# ---------------------------------------------------------------------------------------------
# Peak memory on 1 MiB and 1 GiB, streamed through pipes.


def pipe_memory(build_dir, corpus, size, scratch):
    """PROGRAM -i | PROGRAM -d -i on the first `size` bytes of the corpus repeated, each under
    /usr/bin/time; the restored stream is compared with the input by cmp."""
    results = []
    copies = -(-size // corpus.stat().st_size)
    # Once head has what it needs the cat that is still writing ends on SIGPIPE; that is fine.
    source = f"( for i in $(seq {copies}); do cat '{corpus}' || exit 0; done ) | head -c {size}"
    for label in ("compress", "compress12"):
        program = build_dir / label
        m1, m2, count = scratch / "m1", scratch / "m2", scratch / "count"
        for path in (m1, m2, count):
            path.unlink(missing_ok=True)
        # The status of the pipeline is that of cmp; a failing stage shows in its time report.
        script = (f"{source} | {TIME} -f '%M %e' -o '{m1}' '{program}' -i"
                  f" | tee >(wc -c > '{count}.partial'; mv '{count}.partial' '{count}')"
                  f" | {TIME} -f '%M %e' -o '{m2}' '{program}' -d -i"
                  f" | cmp - <({source})")
        start = time.perf_counter()
        done = subprocess.run(["bash", "-c", script], capture_output=True, text=True)
        wall = time.perf_counter() - start
        reports = [m1.read_text() if m1.exists() else "", m2.read_text() if m2.exists() else ""]
        if done.returncode != 0 or any("status" in r or not r.strip() for r in reports):
            fail(f"{label} pipe round trip of {size} bytes failed: {done.stdout}{done.stderr}"
                 f"{reports[0]}{reports[1]}")
        for _ in range(1000):  # wc ends just after tee
            if count.exists():
                break
            time.sleep(0.01)
        c_peak, c_secs = reports[0].split()[-2:]
        d_peak, d_secs = reports[1].split()[-2:]
        results.append({
            "program": label, "size": size, "compress_kib": int(c_peak),
            "restore_kib": int(d_peak), "compress_s": float(c_secs),
            "restore_s": float(d_secs), "compressed": int(count.read_text().split()[0]),
            "wall": wall,
        })
    return results


# ---------------------------------------------------------------------------------------------
# The report.


def fmt_size(n):
    if n >= GIB and n % GIB == 0:
        return f"{n // GIB} GiB"
    if n >= MIB and n % MIB == 0:
        return f"{n // MIB} MiB"
    return f"{n} bytes"


def cache_value(build_dir, key):
    cache = build_dir / "CMakeCache.txt"
    if cache.is_file():
        for line in cache.read_text(errors="replace").splitlines():
            if line.startswith(key + ":"):
                return line.split("=", 1)[1]
    return "?"


def cpu_model():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "?"


def git_state():
    try:
        commit = subprocess.run(["git", "-C", str(REPO), "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", str(REPO), "status", "--porcelain", "--", "src"],
                               capture_output=True, text=True).stdout.strip()
        return f"{commit or '?'}{' with uncommitted changes in src/' if dirty else ''}"
    except OSError:
        return "?"


def corpus_table(name, size, jobs, runs):
    rows = []
    references = {j.kind: j for j in jobs if j.reference}
    rows.append("| program and command | work | median s | min–max s | MB/s | time ÷ ours "
                "| CPU s | output bytes | output % of input | peak RSS KiB |")
    rows.append("|---|---|--:|--:|--:|--:|--:|--:|--:|--:|")
    kind_names = {"file": "compress named file", "text-file": "compress named file, text mode",
                  "filter": "compress stdin→stdout", "restore": "restore stdin→stdout",
                  "text-restore": "restore stdin→stdout, text mode"}
    order = ["file", "text-file", "filter", "restore", "text-restore"]
    for kind in order:
        for job in [j for j in jobs if j.kind == kind]:
            m = job.measurement
            median = statistics.median(m.seconds)
            reference = references.get(kind)
            if reference is None or reference is job:
                ratio = "1.00 (ours)" if reference is job else "–"
            else:
                ratio = f"{median / statistics.median(reference.measurement.seconds):.2f}"
            out = "" if job.output_bytes is None else f"{job.output_bytes:,}"
            pct = "" if job.output_bytes is None else f"{100.0 * job.output_bytes / size:.1f}"
            label = f"**{job.label}**" if job.reference else job.label
            rows.append(
                f"| {label} | {kind_names[kind]} | {median:.3f} | {min(m.seconds):.3f}–"
                f"{max(m.seconds):.3f} | {size / 1e6 / median:.1f} | {ratio} "
                f"| {statistics.median(m.cpu_seconds):.3f} | {out} | {pct} "
                f"| {max(m.peak_kib):,} |")
    return rows


def verdict_rows(all_jobs):
    """For each corpus and work: is ours faster than every peer?"""
    rows = ["| corpus | work | ours median s | fastest peer | its median s | fastest peer ÷ ours "
            "| ours faster than every peer? |", "|---|---|--:|---|--:|--:|---|"]
    for name, jobs in all_jobs:
        for kind, work in (("file", "compress named file"), ("filter", "compress stdin→stdout"),
                           ("restore", "restore stdin→stdout")):
            ours = [j for j in jobs if j.kind == kind and j.reference]
            peers = [j for j in jobs if j.kind == kind and not j.reference
                     and not j.label.startswith("compress12")]
            if not ours or not peers:
                continue
            o = statistics.median(ours[0].measurement.seconds)
            best = min(peers, key=lambda j: statistics.median(j.measurement.seconds))
            b = statistics.median(best.measurement.seconds)
            rows.append(f"| {name} | {work} | {o:.3f} | {best.label} | {b:.3f} | {b / o:.2f} "
                        f"| {'yes' if b > o else 'no'} |")
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", type=Path, default=REPO / "build")
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", "5")))
    parser.add_argument("--source", type=Path, default=None)
    parser.add_argument("--size", type=int, default=None,
                        help="corpus size in bytes (default 64 MiB), for quick trials")
    large = parser.add_mutually_exclusive_group()
    large.add_argument("--large", dest="large", action="store_true", default=None)
    large.add_argument("--no-large", dest="large", action="store_false")
    args = parser.parse_args()
    if args.large is None:
        args.large = os.environ.get("BENCH_LARGE", "1") != "0"
    if args.runs < 1:
        fail("--runs must be at least 1")

    build_dir = args.build_dir.resolve()
    for program in ("compress", "compress12"):
        if not os.access(build_dir / program, os.X_OK):
            fail(f"{build_dir / program} is missing; build it first (make bench does)")
    if not os.access(TIME, os.X_OK):
        fail(f"{TIME} (GNU time) is needed to measure the peak memory of each process")
    data_dir = build_dir / "bench-data"
    results_file = build_dir / "bench-results.md"

    started = time.perf_counter()
    load_before = os.getloadavg()[0]
    source_state = git_state()
    progress("run_bench: making the corpora")
    command = [sys.executable, str(HERE / "make_corpora.py"), str(data_dir)]
    if args.source is not None:
        command += ["--source", str(args.source)]
    if args.size is not None:
        command += ["--size", str(args.size)]
    made = subprocess.run(command, capture_output=True, text=True)
    if made.returncode != 0:
        fail(f"make_corpora failed: {made.stderr}")
    corpora = []
    for line in (data_dir / "corpora.txt").read_text().splitlines():
        name, size, digest, origin = line.split(" ", 3)
        corpora.append((name, data_dir / name, int(size), digest, origin))

    tools, missing, versions = peer_tools()
    all_jobs = []
    for name, path, size, _, _ in corpora:
        progress(f"run_bench: corpus {name}")
        all_jobs.append((name, run_corpus(name, path, data_dir / "work", build_dir, tools,
                                          args.runs)))

    pipes = []
    mix = next(p for n, p, *_ in corpora if n == "mix")
    sizes = [MIB] + ([GIB] if args.large else [])
    scratch = data_dir / "pipes"
    scratch.mkdir(parents=True, exist_ok=True)
    for size in sizes:
        progress(f"run_bench: peak memory on {fmt_size(size)} through pipes")
        pipes += pipe_memory(build_dir, mix, size, scratch)
    shutil.rmtree(scratch, ignore_errors=True)
    elapsed = time.perf_counter() - started
    load_after = os.getloadavg()[0]

    out = ["# Benchmark: compress against general-purpose compressors", ""]
    out.append(f"- Date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}; machine: "
               f"{cpu_model()}, {os.cpu_count()} CPUs, {platform.system()} "
               f"{platform.release()}")
    out.append(f"- Programs: {build_dir}/compress and compress12 (source {source_state}; "
               f"CMAKE_BUILD_TYPE {cache_value(build_dir, 'CMAKE_BUILD_TYPE')}, "
               f"{cache_value(build_dir, 'CMAKE_CXX_COMPILER')})")
    peers_text = "; ".join(f"{k}: {v}" for k, v in versions.items() if v)
    out.append(f"- Peers: {peers_text or 'none'}"
               + (f"; missing, so skipped: {', '.join(missing)}" if missing else ""))
    out.append(f"- {args.runs} interleaved rounds per corpus (every command once per round); "
               "median and min–max of the wall time of each process; MB/s = 10^6 bytes of "
               "uncompressed data per second; time ÷ ours = that command's median over the "
               "median of ours (bold) doing the same work, so above 1 means ours is faster; "
               "CPU s = median user + system time of the process; peak RSS as /usr/bin/time reports it for the process (the highest of the "
               "rounds).")
    out.append("- Every restored output was compared with its original by cmp, every "
               "compressed output with that of the first round, and each first-round output "
               "of a named file was restored and compared once. Named-file runs start from a "
               "fresh copy of the corpus, made before the timed process starts.")
    build_type = cache_value(build_dir, "CMAKE_BUILD_TYPE")
    if build_type != "Release":
        out.append(f"- **Warning: the programs are a {build_type} build, not Release.**")
    out.append(f"- Total time of this benchmark: {elapsed:.0f} s; one-minute load average "
               f"{load_before:.1f} at the start and {load_after:.1f} at the end.")
    out.append("")
    out.append("## Corpora")
    out.append("")
    out.append("| corpus | bytes | made of | SHA-256 |")
    out.append("|---|--:|---|---|")
    for name, _, size, digest, origin in corpora:
        out.append(f"| {name} | {size:,} | {CORPUS_NOTES.get(name, '')} ({origin}) "
                   f"| `{digest[:16]}…` |")
    out.append("")
    out.append("Text mode is measured on the text corpus only: the other two hold Ctrl-Z bytes, "
               "at which a text-mode read ends (in mix after its first 152,088 bytes).")
    out.append("")
    out.append("## Is ours faster than every peer?")
    out.append("")
    out += verdict_rows(all_jobs)
    for name, jobs in all_jobs:
        size = next(s for n, _, s, *_ in corpora if n == name)
        out.append("")
        out.append(f"## {name} ({fmt_size(size)}: {CORPUS_NOTES.get(name, '')})")
        out.append("")
        out += corpus_table(name, size, jobs, args.runs)
    out.append("")
    out.append("## Peak memory through pipes")
    out.append("")
    out.append("`head -c SIZE` of the mix corpus repeated | `PROGRAM -i` | `PROGRAM -d -i` | "
               "cmp with the input; one run each, times from /usr/bin/time (the two "
               "processes run at the same time).")
    out.append("")
    out.append("| program | input | compressed bytes | compress peak RSS KiB | restore peak RSS "
               "KiB | compress s | restore s |")
    out.append("|---|--:|--:|--:|--:|--:|--:|")
    for p in pipes:
        out.append(f"| {p['program']} | {fmt_size(p['size'])} | {p['compressed']:,} "
                   f"| {p['compress_kib']:,} | {p['restore_kib']:,} | {p['compress_s']:.2f} "
                   f"| {p['restore_s']:.2f} |")
    if not args.large:
        out.append("")
        out.append("The 1 GiB runs were left out (BENCH_LARGE=0).")
    report = "\n".join(out) + "\n"
    results_file.write_text(report)
    sys.stdout.write(report)
    progress(f"run_bench: report saved to {results_file}")


if __name__ == "__main__":
    main()
