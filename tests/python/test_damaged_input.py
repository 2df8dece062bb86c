"""Foreign, truncated and damaged input: an LZWError or restored bytes, never a crash."""

import bz2
import gzip
import lzma
import random

import pytest

import lzwcompress
from lzwcompress import Decompressor, LZWError, Status
from support import VARIANTS, seeded_text


def packed_9_bit(codes, max_bits) -> bytes:
    """A stream in block mode of 9-bit codes."""
    value = sum(code << (9 * i) for i, code in enumerate(codes))
    return b"\x1f\x9d" + bytes([0x80 | max_bits]) + value.to_bytes((9 * len(codes) + 7) // 8,
                                                                     "little")


def prefix_loop(variant) -> bytes:
    # 258 lies above the decoder's next free code, so its entry gets itself as prefix: reading
    # the fourth code, which starts in byte 6 of the stream, never ends.
    return packed_9_bit([0x41, 258, 257, 258], int(variant))


@pytest.mark.parametrize("data", [
    b"", b"\x1f", b"plain text", gzip.compress(b"x"), bz2.compress(b"x"), lzma.compress(b"x"),
    random.Random(4).randbytes(1000)])
@pytest.mark.parametrize("variant", VARIANTS)
def test_foreign_input_is_not_compressed(data, variant):
    with pytest.raises(LZWError) as caught:
        lzwcompress.decompress(data, variant=variant)
    assert caught.value.status == Status.NOT_COMPRESSED and caught.value.offset is None


@pytest.mark.parametrize("data, variant", [
    (b"\x1f\x9d\x91", 16),
    (b"\x1f\x9d", 16),
    (lzwcompress.compress(b"wide codes", max_bits=13), 12),
])
def test_too_wide(data, variant):
    with pytest.raises(LZWError, match="wider codes") as caught:
        lzwcompress.decompress(data, variant=variant)
    assert caught.value.status == Status.TOO_WIDE


@pytest.mark.parametrize("variant", VARIANTS)
def test_damage_is_told_with_the_offset_of_its_code(variant):
    damaged = prefix_loop(variant)
    with pytest.raises(LZWError, match="corrupt input at byte 6") as caught:
        lzwcompress.decompress(damaged, variant=variant)
    assert (caught.value.status, caught.value.offset) == (Status.CORRUPT_INPUT, 6)

    decompressor = Decompressor(variant=variant)
    with pytest.raises(LZWError):
        for at in range(len(damaged)):
            decompressor.decompress(damaged[at : at + 1], 3, input_ends=False)
        while True:
            decompressor.decompress(b"", 3, input_ends=True)
    # The error stays with the object.
    with pytest.raises(LZWError) as again:
        decompressor.decompress(b"", input_ends=True)
    assert again.value.offset == 6


def test_every_cut_restores_a_prefix():
    data = seeded_text(3000)
    stream = lzwcompress.compress(data)
    for length in range(len(stream) + 1):
        try:
            restored = lzwcompress.decompress(stream[:length])
        except LZWError as error:
            assert length < 3 and error.status in (Status.NOT_COMPRESSED, Status.TOO_WIDE)
            continue
        assert data.startswith(restored), length


@pytest.mark.parametrize("variant", VARIANTS)
def test_damaged_bytes_never_crash(variant):
    data = seeded_text(20_000) + bytes(range(256)) * 20
    stream = bytearray(lzwcompress.compress(data, variant=variant))
    generator = random.Random(int(variant))
    for _ in range(300):
        damaged = bytearray(stream)
        for _ in range(generator.randrange(1, 4)):
            damaged[generator.randrange(3, len(damaged))] = generator.randrange(256)
        try:
            lzwcompress.decompress(damaged, variant=variant)
        except LZWError as error:
            assert error.status == Status.CORRUPT_INPUT
            assert 3 <= error.offset < len(damaged)
        decompressor = Decompressor(variant=variant)
        try:
            decompressor.decompress(damaged, 1000, input_ends=True)
            while not decompressor.eof:
                assert len(decompressor.decompress(b"", 1000)) <= 1000
        except LZWError as error:
            assert error.status == Status.CORRUPT_INPUT
