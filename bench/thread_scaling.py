"""Restoring on several threads: `compress -d -i` with COMPRESS_THREADS=1, 2, 4 and 8, against
one thread and against `zstd -d -T1` and `lz4 -d` on the same data, with the peak resident
memory of each thread count from a file and through a pipe; and streams of a single table
generation and small files, on one thread and on eight.

run_bench.py runs this after its other parts (or alone, with --threads-only). The corpora are
the 64 MiB mix and an archive that this module makes: a tar of the files below /usr/include
and /usr/share, in byte order of their paths, with their times, owners and modes made the same,
up to --archive-size bytes (256 MiB unless told otherwise), with seeded text after them where
the machine has too few. Each round runs every command once, so that a slow moment of the
machine spreads over all of them; every restore writes to /dev/null, and before the timed
rounds each runs once into a file that is compared with its original.
"""

import hashlib
import os
import shutil
import statistics
import subprocess
import tarfile
import time
from pathlib import Path

MIB = 1024 * 1024
THREAD_COUNTS = (1, 2, 4, 8)
ARCHIVE_ROOTS = ("/usr/include", "/usr/share")


def archive_files(limit):
    """Regular files below the archive roots, in byte order of their paths, until their sizes
    pass limit."""
    paths = []
    for root in ARCHIVE_ROOTS:
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for name in files:
                paths.append(os.path.join(folder, name))
    paths.sort(key=os.fsencode)
    total = 0
    chosen = []
    for path in paths:
        try:
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            size = os.path.getsize(path)
        except OSError:
            continue
        chosen.append(path)
        total += size + 1024
        if total >= limit:
            break
    return chosen


def seeded_text(size, seed):
    words = [b"restore", b"stream", b"table", b"code", b"width", b"group", b"clear", b"entry",
             b"string", b"history", b"thread", b"window", b"the", b"of", b"and", b"a", b"to"]
    state = seed
    out = bytearray()
    while len(out) < size:
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        out += words[(state >> 33) % len(words)]
        out += b"\n" if (state >> 20) % 13 == 0 else b" "
    return bytes(out[:size])


def make_archive(path, size):
    """The archive of --archive-size bytes; returns a note of what it is made of."""
    note_file = path.with_suffix(".note")
    if path.exists() and path.stat().st_size == size and note_file.exists():
        return note_file.read_text().strip()
    files = archive_files(size)
    with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as tar:
        for name in files:
            try:
                info = tar.gettarinfo(name, arcname=name.lstrip("/"))
                info.mtime = 0
                info.uid = info.gid = 0
                info.uname = info.gname = ""
                info.mode = 0o644
                with open(name, "rb") as f:
                    tar.addfile(info, f)
            except (OSError, ValueError):
                continue
    with open(path, "r+b") as f:
        have = f.seek(0, os.SEEK_END)
        if have < size:
            f.write(seeded_text(size - have, 5))
        f.truncate(size)
    note = f"tar of {len(files)} files below {' and '.join(ARCHIVE_ROOTS)}, cut at {size:,} bytes"
    note_file.write_text(note + "\n")
    return note


class Restore:
    def __init__(self, label, argv, compressed, env=None, threads=None):
        self.label = label
        self.argv = argv
        self.compressed = compressed
        self.env = env
        self.threads = threads
        self.seconds = []
        self.peak_kib = []


def with_threads(count):
    env = dict(os.environ)
    env["COMPRESS_THREADS"] = str(count)
    return env


class ThreadScaling:
    """The measurements of one run; `run_process` and `fail` are run_bench's."""

    def __init__(self, build_dir, work, runs, run_process, fail, progress):
        self.ours = str(build_dir / "compress")
        self.work = work
        self.runs = runs
        self.run_process = run_process
        self.fail = fail
        self.progress = progress
        self.peers = [p for p in ("zstd", "lz4") if shutil.which(p)]

    def compress_all(self, name, corpus):
        """The corpus compressed by compress -i, zstd -1 -T1 and lz4 -1."""
        made = {}
        commands = {"compress": [self.ours, "-i"], "zstd": ["zstd", "-1", "-T1", "-q", "-c"],
                    "lz4": ["lz4", "-1", "-q", "-c"]}
        for tool in ["compress"] + self.peers:
            out = self.work / f"{name}.{tool}"
            with open(corpus, "rb") as i, open(out, "wb") as o:
                done = subprocess.run(commands[tool], stdin=i, stdout=o)
            if done.returncode not in (0, 2):
                self.fail(f"{' '.join(commands[tool])} < {corpus} failed")
            made[tool] = out
        return made

    def check(self, restore, original):
        restored = self.work / "restored"
        with open(restore.compressed, "rb") as i, open(restored, "wb") as o:
            subprocess.run(restore.argv, stdin=i, stdout=o, env=restore.env, check=True)
        if subprocess.run(["cmp", "-s", str(restored), str(original)]).returncode != 0:
            self.fail(f"{restore.label} does not restore {original}")
        restored.unlink()

    def time_rounds(self, restores, what):
        for run in range(self.runs):
            self.progress(f"  {what}: round {run + 1} of {self.runs}")
            for r in restores:
                wall, _, peak = self.run_process(r.argv, r.compressed, None, None, self.work,
                                                 env=r.env)
                r.seconds.append(wall)
                r.peak_kib.append(peak)

    def pipe_peak(self, compressed, threads):
        """Peak RSS of compress -d -i reading the stream through a pipe."""
        report = self.work / "pipe.time"
        script = (f"cat '{compressed}' | COMPRESS_THREADS={threads} /usr/bin/time -f %M "
                  f"-o '{report}' '{self.ours}' -d -i > /dev/null")
        subprocess.run(["bash", "-c", script], check=True)
        return int(report.read_text().split()[-1])

    def corpus_rows(self, name, corpus, note):
        streams = self.compress_all(name, corpus)
        size = corpus.stat().st_size
        restores = [Restore(f"compress -d -i, COMPRESS_THREADS={t}", [self.ours, "-d", "-i"],
                            streams["compress"], with_threads(t), t) for t in THREAD_COUNTS]
        if "zstd" in self.peers:
            restores.append(Restore("zstd -d -T1", ["zstd", "-d", "-T1", "-q", "-c"],
                                    streams["zstd"]))
        if "lz4" in self.peers:
            restores.append(Restore("lz4 -d", ["lz4", "-d", "-q", "-c"], streams["lz4"]))
        for r in restores:
            self.check(r, corpus)
        self.time_rounds(restores, name)
        median = {r.label: statistics.median(r.seconds) for r in restores}
        one = median[restores[0].label]
        rows = [f"### {name}: {size:,} bytes, {note}; compressed by compress -i to "
                f"{streams['compress'].stat().st_size:,} bytes", "",
                "| restorer | median s | min–max s | MB/s | speed-up over 1 thread "
                "| zstd -d -T1 ÷ it | lz4 -d ÷ it | peak RSS KiB from a file "
                "| peak RSS KiB through a pipe |",
                "|---|--:|--:|--:|--:|--:|--:|--:|--:|"]
        for r in restores:
            m = median[r.label]
            zstd = f"{median['zstd -d -T1'] / m:.2f}" if "zstd" in self.peers else "–"
            lz4 = f"{median['lz4 -d'] / m:.2f}" if "lz4" in self.peers else "–"
            piped = f"{self.pipe_peak(r.compressed, r.threads):,}" if r.threads else "–"
            rows.append(f"| {r.label} | {m:.4f} | {min(r.seconds):.4f}–{max(r.seconds):.4f} "
                        f"| {size / m / 1e6:,.0f} | {one / m:.2f} | {zstd} | {lz4} "
                        f"| {max(r.peak_kib):,} | {piped} |")
        return rows

    def alone_rows(self, mix):
        """A stream of one table generation (block mode off) and small files: 1 thread and 8."""
        cases = []
        single = self.work / "single.Z"
        with open(mix, "rb") as i, open(single, "wb") as o:
            subprocess.run([self.ours, "-i", "-C"], stdin=i, stdout=o, check=True)
        cases.append(("the mix without table resets (-C)", single, mix, self.runs))
        for size in (16 * 1024, 200 * 1024, 1 * MIB):
            cut = self.work / f"small-{size}"
            with open(mix, "rb") as f:
                cut.write_bytes(f.read(size))
            small = self.work / f"small-{size}.Z"
            with open(cut, "rb") as i, open(small, "wb") as o:
                subprocess.run([self.ours, "-i"], stdin=i, stdout=o, check=True)
            cases.append((f"the first {size // 1024} KiB of the mix", small, cut, 5 * self.runs))
        rows = ["| input | rounds | 1 thread median s | 8 threads median s "
                "| 8 threads ÷ 1 thread | peak RSS KiB 1 / 8 |", "|---|--:|--:|--:|--:|--:|"]
        for label, stream, original, rounds in cases:
            pair = [Restore(f"{t} threads", [self.ours, "-d", "-i"], stream, with_threads(t), t)
                    for t in (1, 8)]
            for r in pair:
                self.check(r, original)
            for _ in range(rounds):
                for r in pair:
                    wall, _, peak = self.run_process(r.argv, r.compressed, None, None,
                                                     self.work, env=r.env)
                    r.seconds.append(wall)
                    r.peak_kib.append(peak)
            a, b = (statistics.median(r.seconds) for r in pair)
            rows.append(f"| {label} | {rounds} | {a:.4f} | {b:.4f} | {b / a:.3f} "
                        f"| {max(pair[0].peak_kib):,} / {max(pair[1].peak_kib):,} |")
        return rows


def report(build_dir, data_dir, mix, runs, archive_size, run_process, fail, progress,
           command_line):
    """The Markdown section of the threads benchmark."""
    work = data_dir / "threads"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    started = time.perf_counter()
    progress("run_bench: making the archive for the threads benchmark")
    archive = data_dir / "archive.tar"
    note = make_archive(archive, archive_size)
    digest = hashlib.sha256(archive.read_bytes()).hexdigest()[:16]
    bench = ThreadScaling(build_dir, work, runs, run_process, fail, progress)
    cpus = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []
    load = os.getloadavg()[0]
    out = ["## Restoring on several threads", "",
           f"- Command line: `{command_line}`",
           f"- CPUs this run could use: {len(cpus)} ({','.join(map(str, cpus))}) of the "
           f"machine's {os.cpu_count()}; one-minute load average {load:.1f} at the start.",
           f"- {runs} interleaved rounds, every command once per round; restoring from the "
           "compressed file on standard input into /dev/null; wall time of each process. "
           "Targets where the machine has the cores: 1.8x one thread at 2 threads, 3.5x at 4, "
           "6x at 8, and at 8 threads 2x `lz4 -d`.",
           f"- The archive: {note} (SHA-256 `{digest}…`).", ""]
    for name, corpus, corpus_note in (("mix", mix, "the mix corpus"),
                                      ("archive", archive, "the archive")):
        out += bench.corpus_rows(name, corpus, corpus_note)
        out.append("")
    out.append("### One table generation, and small files")
    out.append("")
    out += bench.alone_rows(mix)
    out.append("")
    out.append(f"Time of this part: {time.perf_counter() - started:.0f} s; one-minute load "
               f"average {os.getloadavg()[0]:.1f} at its end.")
    shutil.rmtree(work, ignore_errors=True)
    return out
