"""Buffers past 4 GiB both ways; slow, so CTest labels this file slow."""

import lzwcompress
from lzwcompress import Decompressor

SIZE = (4 << 30) + 12345
PIECE = 64 << 20


def test_past_4_gib():
    # A zero-filled buffer costs no memory until it is written, so only the restored copy
    # takes its size.
    stream = lzwcompress.compress(bytes(SIZE))

    decompressor = Decompressor()
    total = 0
    for at in range(0, len(stream), 4096):
        piece = decompressor.decompress(stream[at : at + 4096], PIECE)
        while True:
            assert not piece.strip(b"\0")
            total += len(piece)
            if decompressor.needs_input:
                break
            piece = decompressor.decompress(b"", PIECE)
    while not decompressor.eof:
        total += len(decompressor.decompress(b"", PIECE, input_ends=True))
    assert total == SIZE

    restored = lzwcompress.decompress(stream)
    assert len(restored) == SIZE and restored.count(0) == SIZE
