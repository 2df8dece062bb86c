"""Threads: calls at the same time on separate objects, and on one shared object."""

import concurrent.futures
import threading

import lzwcompress
from lzwcompress import Decompressor
from support import seeded_binary, seeded_text

THREADS = 4


def test_one_shot_calls_at_the_same_time():
    inputs = [seeded_text(300_000, seed=s) + seeded_binary(100_000, seed=s) for s in range(8)]
    streams = [lzwcompress.compress(data) for data in inputs]
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        assert list(pool.map(lzwcompress.compress, inputs)) == streams
        assert list(pool.map(lzwcompress.decompress, streams)) == inputs


def test_shared_decompressor_gives_each_piece_once():
    # Numbered records of 10 bytes: each piece of 100 says where it belongs.
    data = b"".join(b"%09d\n" % i for i in range(100_000))
    decompressor = Decompressor()
    decompressor.decompress(lzwcompress.compress(data), 0, input_ends=True)
    pieces = []
    barrier = threading.Barrier(THREADS)

    def drain():
        barrier.wait()
        while not decompressor.eof:
            try:
                piece = decompressor.decompress(b"", 100)
            except EOFError:
                break
            if piece:
                pieces.append(piece)

    threads = [threading.Thread(target=drain) for _ in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(len(piece) == 100 for piece in pieces)
    assert b"".join(sorted(pieces, key=lambda piece: int(piece[:9]))) == data
