"""Round trips through the one-shot calls and the streaming objects, and their arguments."""

import array
import mmap
import os
import pickle
import random
import subprocess
import sys

import pytest

import lzwcompress
from lzwcompress import Compressor, Decompressor
from support import REPOSITORY, VARIANTS, seeded_binary, seeded_pieces, seeded_text

DATA = {
    "empty": b"",
    "one": b"A",
    "zeros": bytes(70_000),
    "text": seeded_text(120_000),
    "binary": seeded_binary(90_000),
    "random": random.Random(3).randbytes(20_000),
}

SETTINGS = [
    {},
    {"max_bits": 9},
    {"max_bits": 12, "block_mode": False},
    {"max_bits": 10, "header": False},
    {"header": False, "block_mode": False},
]


def settings_cases():
    for variant in VARIANTS:
        for options in SETTINGS:
            yield pytest.param(dict(options, variant=variant),
                               id=f"{int(variant)}-" + "-".join(f"{k}={v}" for k, v in options.items()))


@pytest.mark.parametrize("settings", settings_cases())
@pytest.mark.parametrize("name", DATA)
def test_one_shot_round_trip(name, settings):
    data = DATA[name]
    assert lzwcompress.decompress(lzwcompress.compress(data, **settings), **settings) == data


def test_stream_of_nothing_and_of_one_byte():
    assert lzwcompress.compress(b"") == b"\x1f\x9d\x90"
    assert lzwcompress.compress(b"", header=False) == b""
    assert lzwcompress.compress(b"A", variant=12, block_mode=False) == b"\x1f\x9d\x0c\x41\x00"
    assert lzwcompress.decompress(b"\x1f\x9d\x90") == b""


@pytest.mark.parametrize("settings", settings_cases())
def test_pieces_give_the_one_shot_stream(settings):
    data = DATA["text"] + DATA["binary"]
    compressor = Compressor(size_hint=len(data), **settings)
    stream = b"".join(compressor.compress(piece) for piece in seeded_pieces(data, seed=11))
    stream += compressor.flush()
    assert stream == lzwcompress.compress(data, **settings)

    # Restored in pieces of random sizes, each call given a random max_length.
    generator = random.Random(12)
    decompressor = Decompressor(**settings)
    restored = bytearray()
    for piece in seeded_pieces(stream, seed=13, largest=3000):
        restored += decompressor.decompress(piece, generator.choice((-1, 0, 1, 700, 20_000)))
    while not decompressor.eof:
        out = decompressor.decompress(b"", generator.choice((-1, 1, 5000)), input_ends=True)
        restored += out
    assert restored == data


def test_max_length_bounds_each_output():
    # A stream that restores to far more than it holds.
    data = bytes(20_000_000)
    stream = lzwcompress.compress(data)
    decompressor = Decompressor()
    first = decompressor.decompress(stream, 1000, input_ends=True)
    assert len(first) == 1000 and not decompressor.needs_input and not decompressor.eof
    total = len(first)
    while not decompressor.eof:
        out = decompressor.decompress(b"", 1 << 20)
        assert len(out) <= 1 << 20
        total += len(out)
    assert total == len(data)
    with pytest.raises(EOFError):
        decompressor.decompress(b"")


def test_end_of_input_is_said_by_the_caller():
    stream = lzwcompress.compress(b"abcabcabc" * 100)
    decompressor = Decompressor()
    restored = decompressor.decompress(stream)
    # Without the end, the last group may still grow: the stream is not over.
    assert not decompressor.eof and decompressor.needs_input
    restored += decompressor.decompress(b"", input_ends=True)
    assert decompressor.eof and not decompressor.needs_input
    assert restored == b"abcabcabc" * 100
    with pytest.raises(EOFError):
        decompressor.decompress(b"x")

    ended = Decompressor()
    ended.decompress(stream[:10], 0, input_ends=True)
    with pytest.raises(ValueError, match="already ended"):
        ended.decompress(b"more")


def test_header_settings_are_read_from_the_stream():
    decompressor = Decompressor(max_bits=9, block_mode=True)
    decompressor.decompress(lzwcompress.compress(b"x", max_bits=11, block_mode=False))
    assert decompressor.max_bits == 11 and decompressor.block_mode is False


def test_compressor_ends_once():
    compressor = Compressor()
    compressor.compress(b"abc")
    compressor.flush()
    with pytest.raises(ValueError):
        compressor.flush()
    with pytest.raises(ValueError):
        compressor.compress(b"more")


def test_dos_text_in_pieces():
    # Carriage returns at the ends of pieces, a lone one, and bytes after the Ctrl-Z.
    text = seeded_text(40_000).replace(b"\n", b"\r\n")
    cases = {
        "clean": (text + b"\x1a\x1a", False),
        "lone carriage return": (text[:100] + b"\rx" + text[100:], True),
        "after the end": (text + b"\x1atrailer", True),
    }
    for name, (data, dropped) in cases.items():
        compressor = Compressor(dos_text=True, size_hint=len(data))
        stream = b"".join(compressor.compress(piece) for piece in seeded_pieces(data, seed=2))
        stream += compressor.flush()
        assert stream == lzwcompress.compress(data, dos_text=True), name
        assert compressor.dropped_data is dropped, name
    restored = lzwcompress.decompress(lzwcompress.compress(text, dos_text=True), dos_text=True)
    assert restored == text


@pytest.mark.parametrize("make", [bytes, bytearray, memoryview,
                                  lambda data: array.array("B", data)])
def test_buffer_protocol_inputs(make):
    data = DATA["binary"]
    stream = lzwcompress.compress(make(data))
    assert stream == lzwcompress.compress(data)
    assert lzwcompress.decompress(make(stream)) == data
    compressor = Compressor(size_hint=len(data))
    assert compressor.compress(make(data)) + compressor.flush() == stream
    assert Decompressor().decompress(make(stream), input_ends=True) == data


def test_mmap_and_wide_items(tmp_path):
    data = DATA["text"]
    path = tmp_path / "data"
    path.write_bytes(data)
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        assert lzwcompress.compress(mapped) == lzwcompress.compress(data)
    words = array.array("I", range(5000))
    assert lzwcompress.decompress(lzwcompress.compress(words)) == words.tobytes()


@pytest.mark.parametrize("call, error", [
    (lambda: lzwcompress.compress("text"), TypeError),
    (lambda: lzwcompress.compress(b"x", max_bits="9"), TypeError),
    (lambda: lzwcompress.compress(b"x", size_hint=1.5), TypeError),
    (lambda: lzwcompress.compress(b"x", level=9), TypeError),
    (lambda: lzwcompress.compress(b"x", 16), TypeError),
    (lambda: lzwcompress.compress(memoryview(b"abcd")[::2]), BufferError),
    (lambda: lzwcompress.compress(b"x", max_bits=8), ValueError),
    (lambda: lzwcompress.compress(b"x", max_bits=17), ValueError),
    (lambda: lzwcompress.compress(b"x", variant=12, max_bits=13), ValueError),
    (lambda: lzwcompress.compress(b"x", variant=14), ValueError),
    (lambda: lzwcompress.compress(b"x", hash_size=1234), ValueError),
    (lambda: lzwcompress.compress(b"x", variant=12, hash_size=9001), ValueError),
    (lambda: lzwcompress.compress(b"x", size_hint=-1), ValueError),
    (lambda: lzwcompress.decompress(b"x", max_bits=20), ValueError),
    (lambda: Compressor(max_bits=20), ValueError),
    (lambda: Compressor(b"x"), TypeError),
    (lambda: Decompressor(variant=0), ValueError),
    (lambda: Decompressor().decompress("text"), TypeError),
    (lambda: Decompressor().decompress(b"", "1"), TypeError),
])
def test_wrong_arguments(call, error):
    with pytest.raises(error):
        call()


def test_valid_hash_sizes_give_streams_that_restore():
    data = DATA["text"]
    for hash_size in (5003, 9001, 18013, 35023, 50021, 69001):
        stream = lzwcompress.compress(data, hash_size=hash_size)
        assert lzwcompress.decompress(stream) == data


def test_objects_cannot_be_pickled():
    for obj in (Compressor(), Decompressor()):
        with pytest.raises(TypeError):
            pickle.dumps(obj)


LOW_MEMORY_SCRIPT = """
import os, resource, lzwcompress
stream = lzwcompress.compress(bytes(400 << 20))
mapped = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (mapped + (150 << 20),) * 2)
for call in (lambda: lzwcompress.decompress(stream),
             lambda: lzwcompress.Decompressor().decompress(stream, input_ends=True)):
    try:
        call()
        raise SystemExit("restored past the limit")
    except MemoryError:
        pass
decompressor = lzwcompress.Decompressor()
try:
    decompressor.decompress(stream, input_ends=True)
except MemoryError:
    pass
try:
    decompressor.decompress(b"")
    raise SystemExit("went on after losing output")
except ValueError as error:
    assert "earlier call failed" in str(error), error
print("ok")
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer maps more than an address space limit allows")
def test_running_out_of_memory_stops_the_object():
    # An output that cannot grow has lost restored bytes: the object goes no further, rather
    # than give the rest of the stream with a hole in it.
    result = subprocess.run([sys.executable, "-c", LOW_MEMORY_SCRIPT], capture_output=True,
                            text=True, check=False)
    assert result.returncode == 0 and result.stdout == "ok\n", result.stderr


def test_version_is_the_library_s():
    header = (REPOSITORY / "src" / "lzw" / "include" / "lzwcompress.h").read_text()
    assert f'#define LZWC_VERSION_STRING "{lzwcompress.__version__}"' in header
