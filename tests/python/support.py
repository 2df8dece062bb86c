"""What the tests of the Python package share: seeded inputs, the programs, the corpus."""

import os
import random
import subprocess
from pathlib import Path

import lzwcompress

REPOSITORY = Path(__file__).resolve().parents[2]


def seeded_text(size: int, seed: int = 1) -> bytes:
    """English-like lines with Unix line ends, from a seeded generator."""
    generator = random.Random(seed)
    words = [b"the", b"of", b"stream", b"code", b"table", b"and", b"width", b"group", b"a",
             b"restoring", b"compressed", b"file", b"in", b"header", b"bits", b"to"]
    lines = []
    length = 0
    while length < size:
        line = b" ".join(generator.choice(words) for _ in range(generator.randrange(1, 14)))
        lines.append(line)
        length += len(line) + 1
    return b"\n".join(lines)[:size]


def seeded_binary(size: int, seed: int = 2) -> bytes:
    """Bytes of every value, with runs and repeats, so that the table fills and resets."""
    generator = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        kind = generator.randrange(3)
        if kind == 0:
            out += generator.randbytes(generator.randrange(1, 300))
        elif kind == 1:
            out += bytes([generator.randrange(256)]) * generator.randrange(1, 500)
        elif len(out) > 0:
            start = generator.randrange(len(out))
            out += out[start : start + generator.randrange(1, 200)]
    return bytes(out[:size])


def seeded_pieces(data: bytes, seed: int, largest: int = 5000):
    """data cut into pieces of random sizes, empty ones among them."""
    generator = random.Random(seed)
    at = 0
    while at < len(data):
        size = generator.choice((0, 1, 2, 3, generator.randrange(largest)))
        yield data[at : at + size]
        at += size


def corpus_files():
    """The files of the shared test corpus, where it is present (../shared/corpus)."""
    folder = Path(os.environ.get("SHARED_DIR", REPOSITORY.parent / "shared")) / "corpus"
    if not folder.is_dir():
        return []
    return sorted(path for path in folder.iterdir() if path.is_file())


def run_program(program: str, arguments, data: bytes = b"", cwd=None) -> bytes:
    result = subprocess.run([program, *arguments], input=data, capture_output=True, cwd=cwd,
                            check=False)
    assert result.returncode in (0, 2), result.stderr
    return result.stdout


VARIANTS = [lzwcompress.Variant.CODES_16, lzwcompress.Variant.CODES_12]
