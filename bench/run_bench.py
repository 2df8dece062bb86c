#!/usr/bin/env python3
"""Times build/compress and build/compress12 against gzip, zstd and lz4 on three 64 MiB corpora.

    run_bench.py [--build-dir DIR] [--runs N] [--large | --no-large] [--source DIR]
                 [--size BYTES] [--baseline REV] [--instructions | --no-instructions]
                 [--instructions-size BYTES]

The corpora come from bench/make_corpora.py (../shared/corpus, or seeded stand-ins when that is
absent) and are written to DIR/bench-data. Every program runs as its own process under
/usr/bin/time, which reports the peak resident memory of that process alone; the wall time is
taken around it here. The runs are interleaved: round after round, every measured command once
per round. Restoring writes to /dev/null, as decoders are compared, so that the time of writing
a file, which a decoder with a second thread hides, does not count; after the first round each
restore is run again into a file and compared byte for byte with what was compressed. Every
compressed output is compared with the one of the first round.

--baseline REV builds compress and compress12 from the git revision REV of this repository, in
a worktree of its own, DIR/bench-baseline/SHA/src, built Release without tests in
DIR/bench-baseline/SHA/build (reused when it is there). Each of our commands then runs with the
baseline's programs as well, right after the current ones in every round, and the report puts
the medians of both side by side with their ratio, current over baseline. Every baseline output
is checked as the current ones are; a compressed stream that differs from the current
programs' is named on standard error and in the report, and makes the script end with status 1
once the report is written.

--instructions counts the instructions of our commands with valgrind's cachegrind, on the first
--instructions-size bytes (8 MiB unless told otherwise) of each corpus, one run each (the count
does not change from run to run). It is on by default with --baseline, and then counts the
baseline's programs as well; --no-instructions leaves it out. Cachegrind's files go to
DIR/bench-data/instructions, which is removed at the end.

The Markdown report goes to standard output and to DIR/bench-results.md.

Environment: BENCH_RUNS (rounds, default 5), BENCH_LARGE=0 to leave out the 1 GiB pipe runs.
make bench passes BENCH_BASELINE=REV on as --baseline REV, and BENCH_ARGS as more options.
"""

import argparse
import concurrent.futures
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

import thread_scaling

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


def save_report(lines, results_file):
    """The Markdown report to its file and to standard output."""
    report = "\n".join(lines) + "\n"
    results_file.write_text(report)
    sys.stdout.write(report)
    progress(f"run_bench: report saved to {results_file}")


# ---------------------------------------------------------------------------------------------
# One measured process.


class Measurement:
    def __init__(self):
        self.seconds = []
        self.cpu_seconds = []
        self.peak_kib = []


def run_process(argv, stdin_path=None, stdout_path=None, cwd=None, scratch=None,
                allowed=(0,), env=None):
    """Runs argv under /usr/bin/time, in the environment env (this one's unless given);
    returns (wall seconds, cpu seconds, peak RSS KiB)."""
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
            pid = os.posix_spawn(TIME, command, env if env is not None else os.environ,
                                 file_actions=actions)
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
# The baseline: our programs built from an earlier revision.


class Baseline:
    """compress and compress12 built from a git revision of this repository."""

    def __init__(self, revision, sha, short, subject, build):
        self.revision = revision  # as it was given
        self.sha = sha
        self.short = short
        self.subject = subject
        self.build = build  # the build directory, which holds compress and compress12
        self.programs = build  # where they are run from
        self.tag = f"baseline {short}"


def git(*argv, cwd=REPO):
    try:
        return subprocess.run(["git", "-C", str(cwd)] + list(argv), capture_output=True,
                              text=True)
    except OSError as error:
        fail(f"git cannot be run: {error}")


def resolve_revision(revision):
    """The full hash, short hash and subject of the commit that revision names."""
    if git("rev-parse", "--git-dir").returncode != 0:
        fail(f"--baseline needs a git repository, and {REPO} is not in one")
    found = git("rev-parse", "--verify", "--quiet", f"{revision}^{{commit}}")
    if revision.startswith("-") or found.returncode != 0:
        fail(f"--baseline {revision}: no such commit in {REPO}")
    sha = found.stdout.strip()
    short = git("rev-parse", "--short", sha).stdout.strip()
    subject = git("log", "-1", "--format=%s", sha).stdout.strip()
    return sha, short, subject


def checked_out_at(source, sha):
    # Without its own .git, git would answer for the repository that holds the build directory.
    if not (source / ".git").exists():
        return False
    head = git("rev-parse", "HEAD", cwd=source)
    return head.returncode == 0 and head.stdout.strip() == sha


def run_logged(steps, log, what):
    with open(log, "w") as log_file:
        for step in steps:
            log_file.write("$ " + " ".join(step) + "\n")
            log_file.flush()
            try:
                done = subprocess.run(step, stdout=log_file, stderr=subprocess.STDOUT)
            except OSError as error:
                fail(f"{what}: {step[0]} cannot be run: {error}")
            if done.returncode != 0:
                log_file.close()
                tail = log.read_text(errors="replace").strip().splitlines()[-20:]
                fail(f"{what} failed (status {done.returncode}); the last lines of {log}:\n"
                     + "\n".join(tail))


def build_baseline(revision, build_dir):
    """Checks out revision in a worktree under build_dir and builds both programs there, or
    reuses the worktree and build of an earlier run."""
    sha, short, subject = resolve_revision(revision)
    root = build_dir / "bench-baseline" / short
    source, out, log = root / "src", root / "build", root / "build.log"
    if checked_out_at(source, sha):
        progress(f"run_bench: baseline {short}: the worktree {source} is there")
    else:
        progress(f"run_bench: baseline {short}: checking it out in {source}")
        shutil.rmtree(source, ignore_errors=True)
        root.mkdir(parents=True, exist_ok=True)
        # --force takes over the path also where git still lists it after it was deleted.
        added = git("worktree", "add", "--force", "--detach", str(source), sha)
        if added.returncode != 0:
            fail(f"--baseline {revision}: git worktree add {source} failed: "
                 f"{added.stderr.strip()}")
    if git("status", "--porcelain", "--untracked-files=no", cwd=source).stdout.strip():
        fail(f"the baseline worktree {source} has local changes; remove it "
             f"(git worktree remove --force {source}) and run again")
    steps = []
    if not (out / "CMakeCache.txt").is_file():
        configure = ["cmake", "-S", str(source), "-B", str(out), "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_TESTING=OFF"]
        compiler = cache_value(build_dir, "CMAKE_CXX_COMPILER")
        if compiler != "?":
            configure.append(f"-DCMAKE_CXX_COMPILER={compiler}")
        steps.append(configure)
    steps.append(["cmake", "--build", str(out), "-j", str(os.cpu_count() or 1), "--target",
                  "compress", "compress12"])
    progress(f"run_bench: baseline {short}: building compress and compress12 in {out}")
    run_logged(steps, log, f"--baseline {revision}: the build of {short}")
    for program in ("compress", "compress12"):
        if not os.access(out / program, os.X_OK):
            fail(f"--baseline {revision}: the build of {short} made no {out / program}")
    return Baseline(revision, sha, short, subject, out)


def stage_programs(source, target):
    """Copies compress and compress12 from source to target, and returns target. A process's
    peak RSS counts the pages of its program file that its page faults map, and a fault maps
    more or fewer of them according to how the file came into the page cache (written by the
    linker, copied, or read); two builds compared run from copies made the same way. Their
    paths have the same length, so that the start of both processes takes the same
    instructions."""
    shutil.rmtree(target, ignore_errors=True)
    target.mkdir(parents=True)
    for program in ("compress", "compress12"):
        shutil.copyfile(source / program, target / program)
        shutil.copymode(source / program, target / program)
    return target


# ---------------------------------------------------------------------------------------------
# The measured jobs of one corpus.


class Job:
    """One measured command. kind is the work it does: file, text-file, filter, restore,
    text-restore; the reference job of each kind is ours. A job of the baseline's programs
    names the current programs' job of the same command as its twin."""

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
        self.twin = None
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


def report_difference(differences, corpus_name, label):
    """A compressed stream of the baseline that is not the current programs'."""
    differences.append((corpus_name, label))
    progress(f"run_bench: WARNING: {corpus_name}: the compressed stream of {label} differs "
             "from that of the current programs")


def jobs_for_corpus(name, corpus, work, build_dir, tools, baseline=None, differences=None):
    """The jobs of one corpus in the order of a round."""
    jobs = []
    keep = {}  # first-round outputs to compare later rounds with

    def verify_restore(restore_argv, compressed, expected, what):
        restored = work / "verify.out"
        with open(compressed, "rb") as i, open(restored, "wb") as o:
            subprocess.run(restore_argv, stdin=i, stdout=o, check=True)
        check_same(restored, expected, what)
        restored.unlink()

    def same_as_first(path, key, restore_argv=None, expected=None, like=None, label=None):
        """Compares a compressed output with the first round's; that one is restored and
        compared with the original once, and compared with the first-round output `like`
        (the current programs' of the same command) where that is given."""

        def check(run):
            if run == 0:
                kept = work / f"first-{key}"
                shutil.copyfile(path, kept)
                keep[key] = kept
                if restore_argv is not None:
                    verify_restore(restore_argv, path, expected, f"{key} round trip")
                if like is not None and not same_bytes(kept, keep[like]):
                    report_difference(differences, name, label)
            else:
                check_same(path, keep[key], f"{key} output of round {run + 1}")

        return check

    def restores_to(restore_argv, compressed, expected, key):
        """A restore's timed runs write to /dev/null; after the first, it is run once more
        into a file, which is compared with what was compressed."""

        def check(run):
            if run == 0:
                verify_restore(restore_argv, compressed, expected, f"{key} round trip")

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

    def our_jobs(programs, prefix, tag):
        """The jobs of compress and compress12 in `programs`. The baseline's have a prefix
        for their files and first-round outputs, their tag after their labels, and their
        compressed outputs are compared with those of the current programs."""
        ours = str(programs / "compress")
        ours12 = str(programs / "compress12")
        current = not prefix
        after = "" if current else f" [{tag}]"
        like = (lambda key: None) if current else (lambda key: key)
        listed = []

        # Ours, on a named file (the program replaces it by NAME.Z) in image mode.
        d = work / f"{prefix}ours-file"
        d.mkdir(parents=True, exist_ok=True)
        f = d / name
        label = f"compress -i FILE{after}"
        listed.append(Job(label, "file", [ours, "-i", name],
                          lambda f=f, d=d: copy_fresh(corpus, f, d / (name + ".Z")), cwd=d,
                          output=d / (name + ".Z"),
                          check=same_as_first(d / (name + ".Z"), f"{prefix}ours-file",
                                              [ours, "-d", "-i"], corpus, like("ours-file"),
                                              label),
                          reference=current))
        text_stream = work / f"{prefix}ours-text.Z"
        if name == "text":
            d = work / f"{prefix}ours-text-file"
            d.mkdir(parents=True, exist_ok=True)
            f = d / name
            label = f"compress FILE (text mode){after}"
            check_text = same_as_first(d / (name + ".Z"), f"{prefix}ours-text-file",
                                       [ours, "-d", "-i"], text_read, like("ours-text-file"),
                                       label)

            def keep_text_stream(run, d=d):
                check_text(run)
                shutil.copyfile(d / (name + ".Z"), text_stream)

            # -f: the corpus mixes line ends, some line feeds after a carriage return and some
            # bare, which text mode keeps only when forced, as it would not give them back.
            listed.append(Job(label, "text-file", [ours, "-f", name],
                              lambda f=f, d=d: copy_fresh(corpus, f, d / (name + ".Z")),
                              cwd=d, output=d / (name + ".Z"), check=keep_text_stream,
                              reference=current))

        for program_name, program in (("compress", ours), ("compress12", ours12)):
            compressed = work / f"{prefix}{program_name}.filter.Z"
            label = f"{program_name} -i < in > out{after}"
            listed.append(Job(label, "filter", [program, "-i"], lambda: None, stdin=corpus,
                              stdout=compressed, output=compressed,
                              check=same_as_first(compressed, f"{prefix}{program_name}-filter",
                                                  None, None, like(f"{program_name}-filter"),
                                                  label),
                              reference=current and program_name == "compress",
                              allowed=(0, 2)))
            listed.append(Job(f"{program_name} -d -i < in > out{after}", "restore",
                              [program, "-d", "-i"], lambda: None, stdin=compressed,
                              check=restores_to([program, "-d", "-i"], compressed, corpus,
                                                f"{prefix}{program_name} -d -i"),
                              reference=current and program_name == "compress"))
            if name == "text" and program_name == "compress":
                listed.append(Job(f"compress -d < in > out (text mode){after}", "text-restore",
                                  [program, "-d"], lambda: None, stdin=text_stream,
                                  check=restores_to([program, "-d"], text_stream, text_restored,
                                                    f"{prefix}compress -d"),
                                  reference=current))
        return listed

    # The baseline's twin of each job runs right after it, while the machine is in the same
    # state; it compresses its own streams and restores them.
    current_jobs = our_jobs(build_dir, "", "")
    if baseline is None:
        jobs += current_jobs
    else:
        for job, twin in zip(current_jobs, our_jobs(baseline.programs, "baseline-",
                                                    baseline.tag)):
            twin.twin = job
            jobs += [job, twin]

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
        jobs.append(Job(f"{tool.label} < in > out", "filter", tool.filter_argv, lambda: None,
                        stdin=corpus, stdout=compressed, output=compressed,
                        check=same_as_first(compressed, f"{key}-filter", None)))
        jobs.append(Job(f"{tool.label} -d < in > out", "restore", tool.restore_argv,
                        lambda: None, stdin=compressed,
                        check=restores_to(tool.restore_argv, compressed, corpus,
                                          f"{tool.label} -d")))
    return jobs


def run_corpus(name, corpus, work, build_dir, tools, runs, baseline=None, differences=None):
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    jobs = jobs_for_corpus(name, corpus, work, build_dir, tools, baseline, differences)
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


def pipe_memory(programs, corpus, size, scratch):
    """PROGRAM -i | PROGRAM -d -i on the first `size` bytes of the corpus repeated, each under
    /usr/bin/time, for each (label, path) of programs; the restored stream is compared with
    the input by cmp."""
    results = []
    copies = -(-size // corpus.stat().st_size)
    # Once head has what it needs the cat that is still writing ends on SIGPIPE; that is fine.
    source = f"( for i in $(seq {copies}); do cat '{corpus}' || exit 0; done ) | head -c {size}"
    for label, program in programs:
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
# Instructions executed, counted by valgrind's cachegrind.


class Count:
    """The instructions of one command on one corpus's cut, for the current programs and, with
    a baseline, for the baseline's."""

    def __init__(self, corpus_name, label, input_bytes):
        self.corpus_name = corpus_name
        self.label = label
        self.input_bytes = input_bytes
        self.current = None
        self.baseline = None
        self.same_stream = None  # compressions with a baseline: old and new streams identical


def cachegrind_count(argv, stdin_path, stdout_path, cwd, out_file, allowed=(0,)):
    """Runs argv under cachegrind without its cache model; returns the instructions counted."""
    command = ["valgrind", "--tool=cachegrind", "--cache-sim=no", "-q",
               f"--cachegrind-out-file={out_file}"] + argv
    with open(stdin_path or os.devnull, "rb") as i, open(stdout_path or os.devnull, "wb") as o:
        done = subprocess.run(command, stdin=i, stdout=o, stderr=subprocess.PIPE, cwd=cwd)
    if done.returncode not in allowed:
        fail(f"valgrind {' '.join(argv)} ended with status {done.returncode}: "
             f"{done.stderr.decode(errors='replace').strip()}")
    events, summary = None, None
    for line in out_file.read_text().splitlines():
        if line.startswith("events:"):
            events = line.split()[1:]
        elif line.startswith("summary:"):
            summary = [int(v) for v in line.split()[1:]]
    if not events or not summary or "Ir" not in events:
        fail(f"{out_file}: no count of instructions (Ir) in cachegrind's output")
    return summary[events.index("Ir")]


def counted_commands(name, programs, data, scratch):
    """Counts our commands on one corpus's cut `data` with the programs in `programs`, one
    after the other (each restore reads the stream its own build made); returns
    {label: (instructions, compressed output or None)}."""
    scratch.mkdir(parents=True, exist_ok=True)
    cut = scratch / "input"
    cut.write_bytes(data)
    ours, ours12 = str(programs / "compress"), str(programs / "compress12")
    results = {}

    def count(label, argv, stdin=None, stdout=None, cwd=None, allowed=(0,)):
        key = label.split()[0] + "-" + str(len(results))
        results[label] = cachegrind_count(argv, stdin, stdout, cwd,
                                          scratch / f"cachegrind.out.{key}", allowed)

    def file_run(label, argv, expected):
        d = scratch / f"file-{len(results)}"
        d.mkdir()
        shutil.copyfile(cut, d / name)
        count(label, argv + [name], cwd=d)
        stream = d / (name + ".Z")
        restored = scratch / "restored"
        with open(stream, "rb") as i, open(restored, "wb") as o:
            subprocess.run([ours, "-d", "-i"], stdin=i, stdout=o, check=True)
        if restored.read_bytes() != expected:
            fail(f"{name}: {' '.join(argv)} on its first {len(data)} bytes does not round trip")
        return stream.read_bytes()

    def restore_run(label, argv, stream, expected):
        compressed, restored = scratch / "compressed", scratch / "restored"
        compressed.write_bytes(stream)
        count(label, argv, stdin=compressed, stdout=restored)
        if restored.read_bytes() != expected:
            fail(f"{name}: {' '.join(argv)} does not restore the first {len(data)} bytes")

    streams = {"compress -i FILE": file_run("compress -i FILE", [ours, "-i"], data)}
    text_read = data.replace(b"\r", b"")
    if name == "text":
        # -f, as in the timed runs: the corpus mixes line ends.
        streams["compress FILE (text mode)"] = file_run("compress FILE (text mode)",
                                                        [ours, "-f"], text_read)
    for program_name, program in (("compress", ours), ("compress12", ours12)):
        label = f"{program_name} -i < in > out"
        compressed = scratch / f"{program_name}.filter.Z"
        count(label, [program, "-i"], stdin=cut, stdout=compressed, allowed=(0, 2))
        streams[label] = compressed.read_bytes()
        restore_run(f"{program_name} -d -i < in > out", [program, "-d", "-i"], streams[label],
                    data)
        if name == "text" and program_name == "compress":
            restore_run("compress -d < in > out (text mode)", [program, "-d"],
                        streams["compress FILE (text mode)"], text_read.replace(b"\n", b"\r\n"))
    return {label: (n, streams.get(label)) for label, n in results.items()}


def count_instructions(corpora, programs, baseline, size, scratch, differences):
    """The instructions of our commands on the first `size` bytes of each corpus, with the
    current programs in `programs` and the baseline's; the runs go side by side, as the counts
    do not depend on the load of the machine."""
    shutil.rmtree(scratch, ignore_errors=True)
    # Working directories of one length for both builds, as for their programs.
    builds = [("current", programs, "new")]
    if baseline is not None:
        builds.append(("baseline", baseline.programs, "old"))
    tasks = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        for name, path, *_ in corpora:
            with open(path, "rb") as f:
                data = f.read(size)
            for build, directory, work in builds:
                tasks[(name, build)] = pool.submit(counted_commands, name, directory, data,
                                                   scratch / name / work)
        done = {key: task.result() for key, task in tasks.items()}
    counts = []
    for name, path, *_ in corpora:
        input_bytes = min(size, path.stat().st_size)
        for label, (n, stream) in done[(name, "current")].items():
            count = Count(name, label, input_bytes)
            count.current = n
            if baseline is not None:
                count.baseline, old_stream = done[(name, "baseline")][label]
                if stream is not None:
                    count.same_stream = stream == old_stream
                    if not count.same_stream:
                        report_difference(differences, name, f"{label} [{baseline.tag}] "
                                          f"on the first {fmt_size(input_bytes)}")
            counts.append(count)
    shutil.rmtree(scratch, ignore_errors=True)
    return counts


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
            peers = [j for j in jobs if j.kind == kind and not j.reference and j.twin is None
                     and not j.label.startswith("compress12")]
            if not ours or not peers:
                continue
            o = statistics.median(ours[0].measurement.seconds)
            best = min(peers, key=lambda j: statistics.median(j.measurement.seconds))
            b = statistics.median(best.measurement.seconds)
            rows.append(f"| {name} | {work} | {o:.3f} | {best.label} | {b:.3f} | {b / o:.2f} "
                        f"| {'yes' if b > o else 'no'} |")
    return rows


def baseline_rows(all_jobs, baseline, differences):
    """For each corpus and command: the current programs' median beside the baseline's."""
    tag = baseline.tag
    rows = [f"| corpus | program and command | current median s | {tag} median s "
            f"| current ÷ baseline | fastest rounds current ÷ baseline | current CPU s "
            f"| {tag} CPU s | CPU current ÷ baseline | peak RSS KiB current / baseline "
            f"| compressed stream |", "|---|---|--:|--:|--:|--:|--:|--:|--:|--:|---|"]
    for name, jobs in all_jobs:
        for job in [j for j in jobs if j.twin is not None]:
            new, old = job.twin.measurement, job.measurement
            wall_new, wall_old = statistics.median(new.seconds), statistics.median(old.seconds)
            cpu_new = statistics.median(new.cpu_seconds)
            cpu_old = statistics.median(old.cpu_seconds)
            if job.kind in ("restore", "text-restore"):
                stream = "–"
            else:
                stream = "**differs**" if (name, job.label) in differences else "identical"
            cpu_ratio = f"{cpu_new / cpu_old:.3f}" if cpu_old > 0 else "–"
            rows.append(f"| {name} | {job.twin.label} | {wall_new:.3f} | {wall_old:.3f} "
                        f"| {wall_new / wall_old:.3f} | {min(new.seconds) / min(old.seconds):.3f} "
                        f"| {cpu_new:.3f} | {cpu_old:.3f} "
                        f"| {cpu_ratio} | {max(new.peak_kib):,} / {max(old.peak_kib):,} "
                        f"| {stream} |")
    return rows


def instruction_rows(counts, baseline):
    if baseline is None:
        rows = ["| corpus | input | program and command | instructions | per input byte |",
                "|---|--:|---|--:|--:|"]
    else:
        rows = [f"| corpus | input | program and command | current instructions "
                f"| {baseline.tag} instructions | current ÷ baseline | current per input byte "
                f"| compressed stream |", "|---|--:|---|--:|--:|--:|--:|---|"]
    for c in counts:
        per_byte = f"{c.current / c.input_bytes:.2f}"
        if baseline is None:
            rows.append(f"| {c.corpus_name} | {fmt_size(c.input_bytes)} | {c.label} "
                        f"| {c.current:,} | {per_byte} |")
            continue
        stream = {None: "–", True: "identical", False: "**differs**"}[c.same_stream]
        rows.append(f"| {c.corpus_name} | {fmt_size(c.input_bytes)} | {c.label} "
                    f"| {c.current:,} | {c.baseline:,} | {c.current / c.baseline:.4f} "
                    f"| {per_byte} | {stream} |")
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
    parser.add_argument("--baseline", metavar="REV", default=None,
                        help="also time (and count) compress and compress12 built from the git "
                             "revision REV")
    counting = parser.add_mutually_exclusive_group()
    counting.add_argument("--instructions", dest="instructions", action="store_true",
                          default=None,
                          help="count instructions with valgrind (default with --baseline)")
    counting.add_argument("--no-instructions", dest="instructions", action="store_false")
    parser.add_argument("--instructions-size", type=int, default=8 * MIB, metavar="BYTES",
                        help="bytes of each corpus for the instruction counts (default 8 MiB)")
    threads = parser.add_mutually_exclusive_group()
    threads.add_argument("--threads-only", action="store_true",
                         help="only the benchmark of restoring on several threads")
    threads.add_argument("--no-threads", action="store_true",
                         help="leave out the benchmark of restoring on several threads")
    parser.add_argument("--archive-size", type=int, default=256 * MIB, metavar="BYTES",
                        help="bytes of the archive of the threads benchmark (default 256 MiB)")
    args = parser.parse_args()
    if args.large is None:
        args.large = os.environ.get("BENCH_LARGE", "1") != "0"
    if args.instructions is None:
        args.instructions = args.baseline is not None
    if args.runs < 1:
        fail("--runs must be at least 1")
    if args.instructions_size < 1:
        fail("--instructions-size must be at least 1")
    if args.instructions and not shutil.which("valgrind"):
        fail("valgrind is needed to count instructions (apt-get install valgrind), or give "
             "--no-instructions")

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
    baseline = None if args.baseline is None else build_baseline(args.baseline, build_dir)
    programs = build_dir  # where the current programs are run from
    staged = data_dir / "programs"
    if baseline is not None:
        # "new" and "old": names of one length.
        programs = stage_programs(build_dir, staged / "new")
        baseline.programs = stage_programs(baseline.build, staged / "old")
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

    mix = next(p for n, p, *_ in corpora if n == "mix")
    command_line = " ".join(["python3", "bench/run_bench.py"] + sys.argv[1:])
    if args.threads_only:
        out = ["# Benchmark: restoring on several threads", "",
               f"- Date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}; machine: "
               f"{cpu_model()}, {os.cpu_count()} CPUs, {platform.system()} "
               f"{platform.release()}",
               f"- Programs: {build_dir}/compress (source {source_state}; CMAKE_BUILD_TYPE "
               f"{cache_value(build_dir, 'CMAKE_BUILD_TYPE')})", ""]
        out += thread_scaling.report(build_dir, data_dir, mix, args.runs, args.archive_size,
                                     run_process, fail, progress, command_line)
        save_report(out, results_file)
        return

    tools, missing, versions = peer_tools()
    all_jobs = []
    differences = []  # (corpus, label) of each baseline stream unlike the current one
    for name, path, size, _, _ in corpora:
        progress(f"run_bench: corpus {name}")
        all_jobs.append((name, run_corpus(name, path, data_dir / "work", programs, tools,
                                          args.runs, baseline, differences)))

    pipes = []
    sizes = [MIB] + ([GIB] if args.large else [])
    scratch = data_dir / "pipes"
    scratch.mkdir(parents=True, exist_ok=True)
    piped = [(label, programs / label) for label in ("compress", "compress12")]
    if baseline is not None:
        piped += [(f"{label} [{baseline.tag}]", baseline.programs / label)
                  for label in ("compress", "compress12")]
    for size in sizes:
        progress(f"run_bench: peak memory on {fmt_size(size)} through pipes")
        pipes += pipe_memory(piped, mix, size, scratch)
    shutil.rmtree(scratch, ignore_errors=True)
    # The load of the timed runs, before the counts below load the machine themselves.
    load_after = os.getloadavg()[0]
    counts = []
    if args.instructions:
        progress(f"run_bench: counting instructions on {fmt_size(args.instructions_size)} of "
                 "each corpus (valgrind)")
        counts = count_instructions(corpora, programs, baseline, args.instructions_size,
                                    data_dir / "instructions", differences)
    shutil.rmtree(staged, ignore_errors=True)
    elapsed = time.perf_counter() - started

    out = ["# Benchmark: compress against general-purpose compressors", ""]
    out.append(f"- Date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}; machine: "
               f"{cpu_model()}, {os.cpu_count()} CPUs, {platform.system()} "
               f"{platform.release()}")
    out.append(f"- Programs: {build_dir}/compress and compress12 (source {source_state}; "
               f"CMAKE_BUILD_TYPE {cache_value(build_dir, 'CMAKE_BUILD_TYPE')}, "
               f"{cache_value(build_dir, 'CMAKE_CXX_COMPILER')})")
    if baseline is not None:
        out.append(f"- Baseline: {baseline.build}/compress and compress12, built from "
                   f"`{baseline.revision}` = {baseline.short} “{baseline.subject}” "
                   f"(CMAKE_BUILD_TYPE "
                   f"{cache_value(baseline.build, 'CMAKE_BUILD_TYPE')}, BUILD_TESTING OFF, "
                   f"{cache_value(baseline.build, 'CMAKE_CXX_COMPILER')}); marked "
                   f"[{baseline.tag}], each command run right after the current programs' in "
                   "every round. Both builds run from copies made the same way, in "
                   f"{staged}/new and old, so that their files are alike in the page cache, "
                   "which the peak RSS depends on.")
    if differences:
        out.append("- **Warning: compressed streams of the baseline differ from those of the "
                   "current programs: "
                   + "; ".join(f"{name}: {label}" for name, label in differences) + ".**")
    peers_text = "; ".join(f"{k}: {v}" for k, v in versions.items() if v)
    out.append(f"- Peers: {peers_text or 'none'}"
               + (f"; missing, so skipped: {', '.join(missing)}" if missing else ""))
    out.append(f"- {args.runs} interleaved rounds per corpus (every command once per round); "
               "median and min–max of the wall time of each process; MB/s = 10^6 bytes of "
               "uncompressed data per second; time ÷ ours = that command's median over the "
               "median of ours (bold) doing the same work, so above 1 means ours is faster; "
               "CPU s = median user + system time of the process; peak RSS as /usr/bin/time reports it for the process (the highest of the "
               "rounds).")
    out.append("- Restoring writes to /dev/null, as decoders are compared (a file's writing "
               "is hidden by a decoder that writes from a second thread, as zstd does); after the "
               "first round each restore was run again into a file and compared with its "
               "original by cmp. Every compressed output was compared with that of the first "
               "round, and each first-round output of a named file was restored and compared "
               "once. Named-file runs start from a fresh copy of the corpus, made before the "
               "timed process starts.")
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
    if baseline is not None:
        out.append("")
        out.append(f"## Current programs against the {baseline.tag}")
        out.append("")
        out.append(f"The medians of the rounds below; current ÷ baseline under 1 means the "
                   f"current programs are faster than those built from {baseline.short}. "
                   "The fastest rounds' ratio is that of the shortest wall times, which a "
                   "slow moment of the machine moves less. The baseline restores the "
                   "streams it made itself.")
        out.append("")
        out += baseline_rows(all_jobs, baseline, differences)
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
    if counts:
        out.append("")
        out.append("## Instructions executed")
        out.append("")
        out.append("`valgrind --tool=cachegrind --cache-sim=no`, one run of each command on the "
                   "first bytes of each corpus (the count is the same in every run), the "
                   "whole process from its start; each restore reads the stream its own build "
                   "made, and every restored output was compared with its input.")
        out.append("")
        out += instruction_rows(counts, baseline)
    if not args.no_threads:
        out.append("")
        out += thread_scaling.report(build_dir, data_dir, mix, args.runs, args.archive_size,
                                     run_process, fail, progress, command_line)
    save_report(out, results_file)
    if differences:
        fail(f"{len(differences)} compressed stream(s) of the {baseline.tag} differ from the "
             "current programs'; see the warning in the report")


if __name__ == "__main__":
    main()
