#!/usr/bin/env python3
"""Times the Python module lzwcompress against the codec library's own calls and against the
standard library's gzip, bz2 and lzma at their fastest levels, on the 64 MiB benchmark corpora.

    run_python_bench.py --build-dir DIR --timer PATH [--runs N] [--size BYTES]

Run with the interpreter that the module was built for, with DIR/python on its path (make
bench-python does both). The corpora come from bench/make_corpora.py, in DIR/bench-data. Each
round runs every measurement once per corpus, so that a slow moment of the machine spreads
over all of them; the report gives the median of the rounds. Every call is timed around the
call alone, the input already in memory: the module's one-shot calls and the peers' in this
process, the library's in the program one_shot_timer (PATH), which times its C++ calls into
vectors and its C calls into the caller's buffer. Each round also compresses and restores in
two threads at once, which shows the interpreter lock given up while the codec works (restoring
gains less: each call writes its whole output to new memory, which the kernel maps page by page
as it is first written).

Every stream is restored and compared with its input once. The Markdown report goes to
standard output and to DIR/bench-python-results.md.
"""

import argparse
import bz2
import datetime
import gc
import gzip
import json
import lzma
import os
import platform
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

import lzwcompress

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "bench"))
from run_bench import cpu_model, git_state  # noqa: E402  (the programs' benchmark)
MIB = 1024 * 1024
CORPORA = ("mix", "text", "maps")

PEERS = {
    "gzip -1": (lambda data: gzip.compress(data, compresslevel=1, mtime=0), gzip.decompress),
    "bz2 -1": (lambda data: bz2.compress(data, compresslevel=1), bz2.decompress),
    "lzma -0": (lambda data: lzma.compress(data, preset=0), lzma.decompress),
}


def timed(call, *arguments):
    gc.disable()
    try:
        start = time.perf_counter()
        result = call(*arguments)
        return time.perf_counter() - start, result
    finally:
        gc.enable()


def in_two_threads(call, argument):
    """The seconds of two calls at once, each in a thread of its own."""
    threads = [threading.Thread(target=call, args=(argument,)) for _ in range(2)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start


class Corpus:
    def __init__(self, name, path):
        self.name = name
        self.path = path
        self.data = path.read_bytes()
        self.seconds = {}
        self.sizes = {}

    def record(self, key, seconds):
        self.seconds.setdefault(key, []).append(seconds)

    def median(self, key):
        return statistics.median(self.seconds[key])

    def rate(self, key, count=1):
        return count * len(self.data) / self.median(key) / 1e6


def run_round(corpus, timer, first):
    data = corpus.data
    seconds, stream = timed(lzwcompress.compress, data)
    corpus.record("module compress", seconds)
    seconds, restored = timed(lzwcompress.decompress, stream)
    corpus.record("module decompress", seconds)
    if first:
        if restored != data:
            raise SystemExit(f"{corpus.name}: the module's restored bytes differ")
        corpus.sizes["lzwcompress"] = len(stream)
    library = json.loads(subprocess.run([timer, str(corpus.path)], check=True,
                                        capture_output=True, text=True).stdout)
    if library["stream_size"] != len(stream):
        raise SystemExit(f"{corpus.name}: the library's stream differs from the module's")
    for key in ("compress", "decompress", "c_compress", "c_decompress"):
        corpus.record("library " + key, library[key])
    corpus.record("module compress, 2 threads", in_two_threads(lzwcompress.compress, data))
    corpus.record("module decompress, 2 threads", in_two_threads(lzwcompress.decompress, stream))
    for peer, (compress, decompress) in PEERS.items():
        seconds, peer_stream = timed(compress, data)
        corpus.record(peer + " compress", seconds)
        seconds, restored = timed(decompress, peer_stream)
        corpus.record(peer + " decompress", seconds)
        if first:
            if restored != data:
                raise SystemExit(f"{corpus.name}: {peer} restored other bytes")
            corpus.sizes[peer] = len(peer_stream)


def report(corpora, runs):
    cpus = sorted(os.sched_getaffinity(0))
    lines = [
        "# The Python module against the library and the standard library",
        "",
        f"{datetime.datetime.now():%Y-%m-%d %H:%M}, source {git_state()}, Python "
        f"{platform.python_version()}, {cpu_model()}, {len(cpus)} CPUs available "
        f"({','.join(map(str, cpus))}); the median of {runs} interleaved rounds, each call "
        "timed alone on data in memory; MB/s of the uncompressed size.",
        "",
    ]
    for corpus in corpora:
        size = len(corpus.data)
        lines += [
            f"## {corpus.name} ({size // MIB} MiB)",
            "",
            "| interface | compress | decompress | stream |",
            "|---|--:|--:|--:|",
        ]
        ours = corpus.sizes["lzwcompress"] / size
        lines.append(f"| `lzwcompress.compress` / `decompress` | "
                     f"{corpus.rate('module compress'):.0f} MB/s | "
                     f"{corpus.rate('module decompress'):.0f} MB/s | {100 * ours:.1f}% |")
        lines.append(f"| library, C++ one-shot calls | {corpus.rate('library compress'):.0f} MB/s "
                     f"| {corpus.rate('library decompress'):.0f} MB/s | {100 * ours:.1f}% |")
        lines.append(f"| library, C calls into the caller's buffer | "
                     f"{corpus.rate('library c_compress'):.0f} MB/s | "
                     f"{corpus.rate('library c_decompress'):.0f} MB/s | {100 * ours:.1f}% |")
        for peer in PEERS:
            lines.append(f"| `{peer.split()[0]}` level {peer.split()[1][1:]} | "
                         f"{corpus.rate(peer + ' compress'):.0f} MB/s | "
                         f"{corpus.rate(peer + ' decompress'):.0f} MB/s | "
                         f"{100 * corpus.sizes[peer] / size:.1f}% |")
        lines += [
            "",
            "Module's time over the library's: compress "
            f"{corpus.median('module compress') / corpus.median('library compress'):.3f} "
            f"(C calls {corpus.median('module compress') / corpus.median('library c_compress'):.3f}), "
            "decompress "
            f"{corpus.median('module decompress') / corpus.median('library decompress'):.3f} "
            f"(C calls {corpus.median('module decompress') / corpus.median('library c_decompress'):.3f}). "
            "Two threads at once, each with a call of its own: compressing "
            f"{corpus.rate('module compress, 2 threads', 2):.0f} MB/s together, restoring "
            f"{corpus.rate('module decompress, 2 threads', 2):.0f} MB/s together.",
            "",
        ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", type=Path, required=True)
    parser.add_argument("--timer", required=True)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", "5")))
    parser.add_argument("--size", type=int, default=64 * MIB)
    args = parser.parse_args()
    data_dir = args.build_dir / "bench-data" / f"python-{args.size}"
    subprocess.run([sys.executable, str(REPO / "bench" / "make_corpora.py"), str(data_dir),
                    "--size", str(args.size)], check=True, stdout=sys.stderr)
    corpora = [Corpus(name, data_dir / name) for name in CORPORA]
    for round_number in range(args.runs):
        print(f"round {round_number + 1} of {args.runs}", file=sys.stderr, flush=True)
        for corpus in corpora:
            run_round(corpus, args.timer, round_number == 0)
    text = report(corpora, args.runs)
    (args.build_dir / "bench-python-results.md").write_text(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
