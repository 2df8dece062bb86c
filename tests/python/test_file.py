"""LZWFile and open() against the conventions of io and of the standard library's bz2."""

import array
import io
import os
import pathlib
import threading

import pytest

import lzwcompress
from lzwcompress import LZWError, LZWFile
from support import seeded_binary, seeded_text

TEXT = seeded_text(200_000)
STREAM = lzwcompress.compress(TEXT, size_hint=None)
LINES = TEXT.splitlines(keepends=True)


@pytest.fixture
def stream_file(tmp_path):
    path = tmp_path / "text.Z"
    path.write_bytes(STREAM)
    return path


def test_names_of_every_kind(stream_file):
    for name in (stream_file, str(stream_file), os.fsencode(stream_file)):
        with LZWFile(name) as file:
            assert file.read() == TEXT
            assert file.name == os.fspath(name) and file.mode == "rb"
    with open(stream_file, "rb") as raw, LZWFile(raw) as file:
        assert file.read() == TEXT
        assert not raw.closed
    assert raw.closed


def test_reads_of_every_kind(stream_file):
    with LZWFile(stream_file) as file:
        assert file.read(0) == b""
        assert file.peek(1)[:1] == TEXT[:1]
        assert file.read(10) == TEXT[:10]
        piece = file.read1(100)
        assert 0 < len(piece) <= 100 and piece == TEXT[10 : 10 + len(piece)]
    with LZWFile(stream_file) as file:
        pieces = []
        while piece := file.read(777):
            pieces.append(piece)
        assert b"".join(pieces) == TEXT
        assert file.read() == b"" and file.read(5) == b""
    with LZWFile(stream_file) as file:
        buffer = bytearray(1000)
        assert file.readinto(buffer) == 1000 and buffer == TEXT[:1000]
        assert file.readline() == TEXT[1000 : TEXT.index(b"\n", 1000) + 1]
    with LZWFile(stream_file) as file:
        assert file.readlines() == LINES
    with LZWFile(stream_file) as file:
        assert list(file) == LINES
    with LZWFile(stream_file) as file:
        # Reads and iteration mixed, as io allows.
        assert file.readline() == LINES[0]
        assert next(file) == LINES[1]
        assert file.read(len(LINES[2])) == LINES[2]
        assert file.readline(3) == LINES[3][:3]


def test_read1_takes_what_one_read_gives(stream_file):
    with LZWFile(stream_file) as file:
        got = bytearray()
        while piece := file.read1():
            got += piece
        assert got == TEXT


def test_seek_and_tell(stream_file):
    with LZWFile(stream_file) as file:
        assert file.seekable() and file.tell() == 0
        assert file.seek(150_000) == 150_000 and file.read(5) == TEXT[150_000:150_005]
        assert file.seek(-100_000, io.SEEK_CUR) == 50_005
        assert file.read(5) == TEXT[50_005:50_010]
        assert file.seek(-10, io.SEEK_END) == len(TEXT) - 10
        assert file.read() == TEXT[-10:]
        assert file.seek(-5, io.SEEK_SET) == 0 and file.read(3) == TEXT[:3]
        assert file.seek(len(TEXT) + 100) == len(TEXT) and file.read() == b""
        assert file.seek(len(TEXT) + 100) == len(TEXT)
        with pytest.raises(ValueError):
            file.seek(0, 3)


def test_a_stream_that_starts_inside_a_file_object():
    buffer = io.BytesIO(b"prefix" + STREAM)
    buffer.seek(6)
    with LZWFile(buffer) as file:
        assert file.read(10) == TEXT[:10]
        file.seek(2)
        assert file.read(10) == TEXT[2:12]


def test_write_then_read(tmp_path):
    path = tmp_path / "out.Z"
    data = seeded_binary(100_000)
    with LZWFile(path, "w") as file:
        assert file.writable() and not file.readable() and not file.seekable()
        for at in range(0, len(data), 999):
            assert file.write(data[at : at + 999]) == len(data[at : at + 999])
        assert file.tell() == len(data)
    # The stream of a size not known in advance.
    assert path.read_bytes() == lzwcompress.compress(data, size_hint=None)
    with LZWFile(path) as file:
        assert file.read() == data

    with LZWFile(path, "wb", variant=12, max_bits=10) as file:
        file.writelines([b"a\n", b"b\n"])
        assert file.write(array.array("I", [1, 2, 3])) == 12
    assert lzwcompress.decompress(path.read_bytes(), variant=12) == b"a\nb\n" + \
        array.array("I", [1, 2, 3]).tobytes()


def test_write_to_file_objects_and_exclusive_create(tmp_path):
    buffer = io.BytesIO()
    with LZWFile(buffer, "w") as file:
        file.write(b"abc")
    assert not buffer.closed and buffer.getvalue() == lzwcompress.compress(b"abc")
    path = tmp_path / "new.Z"
    with LZWFile(path, "x") as file:
        file.write(b"x")
    with pytest.raises(FileExistsError):
        LZWFile(path, "x")


def test_wrong_modes_and_settings_touch_no_file(tmp_path):
    path = tmp_path / "never.Z"
    for mode in ("a", "ab", "r+", "rw", "wt", "z"):
        with pytest.raises(ValueError):
            LZWFile(path, mode)
    with pytest.raises(ValueError):
        LZWFile(path, "w", max_bits=40)
    with pytest.raises(TypeError):
        LZWFile(123)
    assert not path.exists()
    with pytest.raises(FileNotFoundError):
        LZWFile(path)


def test_methods_refused_by_mode_and_after_close(stream_file, tmp_path):
    with LZWFile(stream_file) as file:
        with pytest.raises(io.UnsupportedOperation):
            file.write(b"x")
    with LZWFile(tmp_path / "w.Z", "w") as file:
        for call in (file.read, file.readline, lambda: file.seek(0), file.peek):
            with pytest.raises(io.UnsupportedOperation):
                call()
    file.close()
    assert file.closed
    for call in (file.read, lambda: file.write(b""), file.tell, file.fileno, file.readable,
                 lambda: iter(file), file.seekable):
        with pytest.raises(ValueError):
            call()


def test_fileno_and_unseekable_source(stream_file):
    with open(stream_file, "rb") as raw, LZWFile(raw) as file:
        assert file.fileno() == raw.fileno()

    class Unseekable(io.RawIOBase):
        def __init__(self, data):
            self._data = io.BytesIO(data)

        def readable(self):
            return True

        def readinto(self, b):
            return self._data.readinto(b)

    with LZWFile(Unseekable(STREAM)) as file:
        assert not file.seekable()
        assert file.read(100) == TEXT[:100]
        with pytest.raises(io.UnsupportedOperation):
            file.seek(0)
        assert file.read() == TEXT[100:]

    class OnlyRead:
        def __init__(self, data):
            self.read = io.BytesIO(data).read

    with LZWFile(OnlyRead(STREAM)) as file:
        assert not file.seekable() and file.read() == TEXT


def test_damaged_file_raises(tmp_path):
    path = tmp_path / "bad.Z"
    path.write_bytes(b"not a stream")
    with LZWFile(path) as file, pytest.raises(LZWError):
        file.read()
    path.write_bytes(STREAM[:1000])
    with LZWFile(path) as file:
        assert TEXT.startswith(file.read())


def test_text_modes(tmp_path):
    path = tmp_path / "text.Z"
    words = "grüße\nλζω\r\nend"
    with lzwcompress.open(path, "wt", encoding="utf-8", newline="") as file:
        file.write(words)
    assert lzwcompress.decompress(path.read_bytes()) == words.encode("utf-8")
    with lzwcompress.open(path, "rt", encoding="utf-8") as file:
        assert file.read() == "grüße\nλζω\nend"
    with lzwcompress.open(path, "rt", encoding="utf-8", newline="") as file:
        assert file.readlines() == ["grüße\n", "λζω\r\n", "end"]
    with lzwcompress.open(path, "rt", encoding="ascii", errors="replace") as file:
        assert "\ufffd" in file.read()
    for mode, extra in (("rb", {"encoding": "utf-8"}), ("rb", {"errors": "x"}),
                        ("rb", {"newline": ""}), ("rtb", {})):
        with pytest.raises(ValueError):
            lzwcompress.open(path, mode, **extra)


def test_dos_text_is_its_own_option(tmp_path):
    path = tmp_path / "dos.Z"
    with lzwcompress.open(path, "wb", dos_text=True) as file:
        file.write(b"one\r\ntwo\r\n\x1a")
    with lzwcompress.open(path, "rb") as file:
        assert file.read() == b"one\ntwo\n"
    with lzwcompress.open(path, "rt", dos_text=True, encoding="ascii", newline="") as file:
        assert file.read() == "one\r\ntwo\r\n"


def test_threads_share_a_file(tmp_path):
    path = tmp_path / "threads.Z"
    lines = [b"%06d line of thread %d\n" % (i, t) for t in range(4) for i in range(2000)]
    with LZWFile(path, "w") as file:
        def write(thread):
            for line in lines[thread * 2000 : (thread + 1) * 2000]:
                file.write(line)
        threads = [threading.Thread(target=write, args=(t,)) for t in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    with LZWFile(path) as file:
        assert sorted(file.readlines()) == sorted(lines)
        file.seek(0)
        read = []

        def read_lines():
            while line := file.readline():
                read.append(line)
        threads = [threading.Thread(target=read_lines) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert sorted(read) == sorted(lines)


def test_open_accepts_path_objects(stream_file):
    with lzwcompress.open(pathlib.Path(stream_file)) as file:
        assert isinstance(file, LZWFile) and file.read() == TEXT
