#!/usr/bin/env python3
"""Makes the benchmark corpora, byte for byte the same on every run and every machine.

    make_corpora.py OUT_DIR [--source DIR] [--size BYTES] [--require-source]
    make_corpora.py --stand-ins OUT_DIR

The first form writes three files of --size bytes (64 MiB unless told otherwise) to OUT_DIR:

  mix   every file of the source directory, in byte order of their names, one after the
        other and again from the first, cut at --size bytes
  text  the same with only the *.txt files, each taken up to its first Ctrl-Z (the MS-DOS end
        of a text file; without the cut a text-mode reader would stop after the first file)
  maps  the file mapsdatazrh repeated (or, without it, the largest file that is not *.txt)

and OUT_DIR/corpora.txt, one line per corpus: name, size, SHA-256, origin. Files that already
match that list are not written again.

The source directory defaults to ../shared/corpus relative to the repository. When it is absent
the corpora are made from seeded stand-ins (see stand_in_files) instead; --require-source then
makes that an exit with status 77 (skip) instead.

The second form writes only the stand-in files themselves, for tests that must work without
the shared corpus.
"""

import argparse
import hashlib
import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
DEFAULT_SOURCE = REPO.parent / "shared" / "corpus"
DEFAULT_SIZE = 64 * 1024 * 1024
CTRL_Z = 0x1A
SKIP_STATUS = 77
CORPUS_NAMES = ("mix", "text", "maps")
BINARY_MEMBER = "mapsdatazrh"


# ---------------------------------------------------------------------------------------------
# Seeded stand-ins. A private generator (splitmix64) keeps them independent of the Python
# version: the bytes depend on nothing but the seeds below.

MASK64 = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n


SYLLABLES = [
    "a", "an", "ar", "be", "ca", "de", "di", "el", "en", "er", "es", "fa", "ga", "he", "hi",
    "in", "is", "it", "ka", "la", "le", "li", "ma", "me", "mo", "na", "ne", "no", "on", "or",
    "ou", "pa", "pe", "ra", "re", "ri", "ro", "sa", "se", "si", "so", "st", "ta", "te", "th",
    "ti", "to", "tu", "un", "ve", "wa", "we", "wi", "ya", "yo",
]


def make_vocabulary(rng, count):
    words = []
    seen = set()
    while len(words) < count:
        word = "".join(SYLLABLES[rng.below(len(SYLLABLES))] for _ in range(1 + rng.below(4)))
        if word not in seen:
            seen.add(word)
            words.append(word)
    return words


def prose(seed, size, line_end):
    """Pseudo-English: Zipf-like word choice, sentences, lines wrapped at about 72 columns."""
    rng = SplitMix64(seed)
    vocabulary = make_vocabulary(rng, 3000)
    n = len(vocabulary)
    lines = []
    line = []
    column = 0
    length = 0
    sentence_start = True
    while length < size:
        u = rng.next() / 2.0**64
        word = vocabulary[int(n * u * u * u)]
        if sentence_start:
            word = word.capitalize()
            sentence_start = False
        roll = rng.below(100)
        if roll < 7:
            word += "."
            sentence_start = True
        elif roll < 12:
            word += ","
        if column + len(word) + 1 > 72:
            text = " ".join(line) + line_end
            lines.append(text)
            length += len(text)
            line, column = [], 0
            if rng.below(8) == 0:
                lines.append(line_end)
                length += len(line_end)
        line.append(word)
        column += len(word) + 1
    return "".join(lines).encode("ascii")[:size]


def records(seed, count):
    """Binary records in the manner of map data: ids, coordinates that drift, a few types."""
    rng = SplitMix64(seed)
    out = bytearray()
    x, y = 48000, 11000
    names = [b"ROAD", b"PATH", b"RIVR", b"RAIL", b"HOUS", b"WOOD", b"LAKE", b"PARK"]
    for i in range(count):
        x = (x + rng.below(33) - 16) & 0xFFFF
        y = (y + rng.below(33) - 16) & 0xFFFF
        kind = rng.below(len(names)) if rng.below(4) == 0 else i % 3
        out += (i + 100000).to_bytes(4, "little")
        out += x.to_bytes(2, "little") + y.to_bytes(2, "little")
        out += bytes([kind, rng.below(4)]) + names[kind]
    return bytes(out)


def random_bytes(seed, count):
    rng = SplitMix64(seed)
    out = bytearray()
    while len(out) < count:
        out += rng.next().to_bytes(8, "little")
    return bytes(out[:count])


def stand_in_files():
    """The stand-ins for the shared corpus: name -> bytes. DOS text with CR LF and a closing
    Ctrl-Z, Unix text, binary records and random bytes."""
    return {
        "gen_prose_dos.txt": prose(1, 400_000, "\r\n") + bytes([CTRL_Z]),
        "gen_prose_unix.txt": prose(2, 300_000, "\n"),
        "gen_records": records(3, 21_000),
        "gen_random.bin": random_bytes(4, 10_000),
    }


# ---------------------------------------------------------------------------------------------
# The corpora.


def read_source(source):
    files = {}
    for path in sorted(source.iterdir(), key=lambda p: os.fsencode(p.name)):
        if path.is_file():
            files[path.name] = path.read_bytes()
    return files


def cut_at_ctrl_z(data):
    end = data.find(bytes([CTRL_Z]))
    return data if end < 0 else data[:end]


def repeat_to(parts, size):
    """The parts one after the other, round and round, cut at size bytes."""
    parts = [p for p in parts if p]
    if not parts:
        raise SystemExit("make_corpora: no data to make a corpus from")
    out = bytearray()
    while len(out) < size:
        for part in parts:
            out += part
            if len(out) >= size:
                break
    return bytes(out[:size])


def corpus_recipes(files, size):
    names = sorted(files, key=os.fsencode)
    texts = [n for n in names if n.endswith(".txt")]
    binaries = [n for n in names if not n.endswith(".txt")]
    if BINARY_MEMBER in files:
        binary = BINARY_MEMBER
    else:
        binary = max(binaries, key=lambda n: (len(files[n]), n)) if binaries else names[0]
    return {
        "mix": lambda: repeat_to([files[n] for n in names], size),
        "text": lambda: repeat_to([cut_at_ctrl_z(files[n]) for n in texts], size),
        "maps": lambda: repeat_to([files[binary]], size),
    }


def sha256_of_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def read_manifest(path):
    entries = {}
    if path.is_file():
        for line in path.read_text().splitlines():
            fields = line.split()
            if len(fields) >= 3:
                entries[fields[0]] = (int(fields[1]), fields[2], " ".join(fields[3:]))
    return entries


def make_corpora(out_dir, source, size, require_source):
    if source.is_dir():
        files = read_source(source)
        origin = f"from {source}"
    elif require_source:
        print(f"make_corpora: {source} is absent; skipping", file=sys.stderr)
        sys.exit(SKIP_STATUS)
    else:
        print(f"make_corpora: {source} is absent; using seeded stand-ins", file=sys.stderr)
        files = stand_in_files()
        origin = "from seeded stand-ins"
    out_dir.mkdir(parents=True, exist_ok=True)
    manifest_path = out_dir / "corpora.txt"
    old = read_manifest(manifest_path)
    lines = []
    for name, build in corpus_recipes(files, size).items():
        path = out_dir / name
        data = None
        entry = old.get(name)
        if (entry and entry[2] == origin and entry[0] == size and path.is_file()
                and path.stat().st_size == size):
            digest = sha256_of_file(path)
            if digest != entry[1]:
                entry = None
        else:
            entry = None
        if entry is None:
            data = build()
            digest = hashlib.sha256(data).hexdigest()
            # A new name first, so that an interrupted run never leaves a short corpus behind.
            partial = path.with_name(path.name + ".partial")
            partial.write_bytes(data)
            partial.replace(path)
        lines.append(f"{name} {path.stat().st_size} {digest} {origin}")
    manifest_path.write_text("\n".join(lines) + "\n")
    print("\n".join(lines))


def write_stand_ins(out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    for name, data in stand_in_files().items():
        (out_dir / name).write_bytes(data)
        print(f"{name} {len(data)} {hashlib.sha256(data).hexdigest()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out_dir", type=Path)
    parser.add_argument("--source", type=Path, default=DEFAULT_SOURCE)
    parser.add_argument("--size", type=int, default=DEFAULT_SIZE)
    parser.add_argument("--require-source", action="store_true")
    parser.add_argument("--stand-ins", action="store_true",
                        help="write only the seeded stand-in files to OUT_DIR")
    args = parser.parse_args()
    if args.stand_ins:
        write_stand_ins(args.out_dir)
    else:
        make_corpora(args.out_dir, args.source, args.size, args.require_source)


if __name__ == "__main__":
    main()
