"""LZWFile and open(): streams read from and written to files and file objects."""

import builtins
import io
import os
import threading
from typing import IO, Any, Optional, Union

from ._lzwcompress import Compressor, Decompressor
from ._types import Variant

__all__ = ["LZWFile", "open"]

# Compressed bytes read from the file at a time, for reads of a given size and for reading all.
_READ_PIECE = 128 * 1024
_READ_ALL_PIECE = 1024 * 1024
# The restored bytes that the reader's buffer holds.
_BUFFER_SIZE = 64 * 1024

_MODE_CLOSED = 0
_MODE_READ = 1
_MODE_WRITE = 2

FileName = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class _Reader(io.RawIOBase):
    """The restored bytes of the stream in a file object, for an io.BufferedReader.

    The stream ends where the file ends. Seeking forward reads on; seeking backward starts
    the restoring again from where the stream began in the file.
    """

    def __init__(self, fp: IO[bytes], settings: dict, decompressor: Decompressor) -> None:
        self._fp = fp
        self._settings = settings
        self._decompressor = decompressor
        self._start = fp.tell() if self.seekable() else 0
        self._pos = 0
        # The restored length, once the end has been reached.
        self._size = -1

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        # A file object may be no more than its read method.
        seekable = getattr(self._fp, "seekable", None)
        return seekable is not None and seekable()

    def readinto(self, b) -> int:
        with memoryview(b) as view, view.cast("B") as byte_view:
            data = self.read(len(byte_view))
            byte_view[: len(data)] = data
        return len(data)

    def read(self, size: int = -1) -> bytes:
        if size < 0:
            return self.readall()
        decompressor = self._decompressor
        while size > 0:
            if decompressor.eof:
                self._size = self._pos
                break
            if decompressor.needs_input:
                piece = self._fp.read(_READ_PIECE)
                data = decompressor.decompress(piece, size, input_ends=not piece)
            else:
                data = decompressor.decompress(b"", size)
            if data:
                self._pos += len(data)
                return data
        return b""

    def readall(self) -> bytes:
        pieces = []
        decompressor = self._decompressor
        while not decompressor.eof:
            if decompressor.needs_input:
                piece = self._fp.read(_READ_ALL_PIECE)
                pieces.append(decompressor.decompress(piece, input_ends=not piece))
            else:
                pieces.append(decompressor.decompress(b""))
        data = b"".join(pieces)
        self._pos += len(data)
        self._size = self._pos
        return data

    def _rewind(self) -> None:
        self._fp.seek(self._start)
        self._decompressor = Decompressor(**self._settings)
        self._pos = 0

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if whence == io.SEEK_CUR:
            offset += self._pos
        elif whence == io.SEEK_END:
            if self._size < 0:
                while self.read(_BUFFER_SIZE):
                    pass
            offset += self._size
        elif whence != io.SEEK_SET:
            raise ValueError(f"Invalid value for whence: {whence}")
        if offset < self._pos:
            self._rewind()
        while self._pos < offset:
            if not self.read(min(_BUFFER_SIZE, offset - self._pos)):
                break
        return self._pos

    def tell(self) -> int:
        return self._pos


class _Refusal:
    """Stands in for the reader where there is none, when writing or once closed: every
    method raises, so that the read methods need no checks of their own."""

    def __init__(self, error: type, message: str) -> None:
        self._error = error
        self._message = message

    def __getattr__(self, name: str):
        def refuse(*arguments, **keywords):
            raise self._error(self._message)

        return refuse


_NOT_READABLE = _Refusal(io.UnsupportedOperation, "File not open for reading")
_CLOSED = _Refusal(ValueError, "I/O operation on closed file")


class LZWFile(io.BufferedIOBase):
    """A file object that restores a stream as it reads, or compresses what is written.

    LZWFile(filename, mode="r", **settings): filename is a file name (str, bytes or a path
    object) or a file object in binary mode to read from or write to. mode is "r" (or "rb")
    to read, "w" (or "wb") to write anew, "x" (or "xb") to write a file that must not exist
    yet. There is no appending: a stream has no end marker, so a stream appended to another
    would be read as codes of the first.

    The settings are those of lzwcompress.compress() and decompress(): variant, max_bits,
    block_mode, header, dos_text. Reading takes the end of the file as the end of the stream.
    Seeking is possible when reading: forward by reading on, backward by restoring again from
    the start, so it can be slow. Writing ends the stream when the file is closed; a file
    closed without close() being called (as when a program is killed) is incomplete.

    Calls from several threads are taken one at a time, whole: a line that readline() gives
    one thread is never cut by a read in another.
    """

    def __init__(
        self,
        filename: Union[FileName, IO[bytes]],
        mode: str = "r",
        *,
        variant: int = Variant.CODES_16,
        max_bits: Optional[int] = None,
        block_mode: bool = True,
        header: bool = True,
        dos_text: bool = False,
    ) -> None:
        self._mode = _MODE_CLOSED
        self._reader: Any = _CLOSED
        self._fp: Optional[IO[bytes]] = None
        self._close_fp = False
        # io.BufferedReader looks for a line in its buffer without its lock, which a read in
        # another thread may be refilling while this one's codec works without the GIL.
        self._lock = threading.Lock()
        if mode in ("", "r", "rb"):
            mode, mode_code = "rb", _MODE_READ
        elif mode in ("w", "wb"):
            mode, mode_code = "wb", _MODE_WRITE
        elif mode in ("x", "xb"):
            mode, mode_code = "xb", _MODE_WRITE
        elif mode in ("a", "ab"):
            raise ValueError(
                "appending is not possible: a stream has no end marker, so a stream "
                "appended to another cannot be restored"
            )
        else:
            raise ValueError(f"Invalid mode: {mode!r}")
        settings = dict(variant=variant, max_bits=max_bits, block_mode=block_mode, header=header,
                        dos_text=dos_text)
        # The codec first: wrong settings leave no file opened or made.
        codec = Decompressor(**settings) if mode_code == _MODE_READ else Compressor(**settings)
        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fp = builtins.open(filename, mode)
            self._close_fp = True
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._fp = filename
        else:
            raise TypeError("filename must be a str, bytes, os.PathLike or file object")
        if mode_code == _MODE_READ:
            self._reader = io.BufferedReader(_Reader(self._fp, settings, codec), _BUFFER_SIZE)
        else:
            self._reader = _NOT_READABLE
            self._compressor = codec
            self._pos = 0
        self._mode = mode_code
        self._mode_text = mode

    def close(self) -> None:
        """Ends the stream when writing, and closes the file if LZWFile opened it."""
        with self._lock:
            self._close()

    def _close(self) -> None:
        if self._mode == _MODE_CLOSED:
            return
        try:
            if self._mode == _MODE_READ:
                self._reader.close()
            else:
                self._fp.write(self._compressor.flush())
                self._compressor = None
        finally:
            try:
                if self._close_fp:
                    self._fp.close()
            finally:
                self._fp = None
                self._close_fp = False
                self._mode = _MODE_CLOSED
                self._reader = _CLOSED

    @property
    def closed(self) -> bool:
        return self._mode == _MODE_CLOSED

    @property
    def mode(self) -> str:
        return self._mode_text

    @property
    def name(self) -> Any:
        """The name of the underlying file."""
        self._check_not_closed()
        return self._fp.name

    def fileno(self) -> int:
        self._check_not_closed()
        return self._fp.fileno()

    def readable(self) -> bool:
        self._check_not_closed()
        return self._mode == _MODE_READ

    def writable(self) -> bool:
        self._check_not_closed()
        return self._mode == _MODE_WRITE

    def seekable(self) -> bool:
        return self.readable() and self._reader.seekable()

    def peek(self, n: int = 0) -> bytes:
        """Restored bytes ahead, without moving on; at least one unless at the end."""
        with self._lock:
            return self._reader.peek(n)

    def read(self, size: Optional[int] = -1) -> bytes:
        """Up to size restored bytes, or all up to the end when size is negative or None;
        b"" at the end."""
        with self._lock:
            return self._reader.read(size)

    def read1(self, size: int = -1) -> bytes:
        """Up to size restored bytes, with at most one read of the underlying file."""
        if size < 0:
            size = _BUFFER_SIZE
        with self._lock:
            return self._reader.read1(size)

    def readinto(self, b) -> int:
        with self._lock:
            return self._reader.readinto(b)

    def readline(self, size: Optional[int] = -1) -> bytes:
        with self._lock:
            return self._reader.readline(size)

    def readlines(self, hint: Optional[int] = -1) -> list:
        with self._lock:
            return self._reader.readlines(hint)

    def __next__(self) -> bytes:
        with self._lock:
            line = self._reader.readline()
        if line:
            return line
        raise StopIteration

    def write(self, data) -> int:
        """Compresses data (any object with the buffer protocol); returns its length in
        bytes."""
        if isinstance(data, (bytes, bytearray)):
            length = len(data)
        else:
            data = memoryview(data)
            length = data.nbytes
        with self._lock:
            self._check_can_write()
            self._fp.write(self._compressor.compress(data))
            self._pos += length
        return length

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        """Moves to a position in the restored bytes; possible when reading only."""
        with self._lock:
            self._check_can_seek()
            return self._reader.seek(offset, whence)

    def tell(self) -> int:
        """The position in the restored bytes (when writing: the bytes written)."""
        with self._lock:
            self._check_not_closed()
            if self._mode == _MODE_READ:
                return self._reader.tell()
            return self._pos

    def _check_not_closed(self) -> None:
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def _check_can_write(self) -> None:
        if not self.writable():
            raise io.UnsupportedOperation("File not open for writing")

    def _check_can_seek(self) -> None:
        if not self.readable():
            raise io.UnsupportedOperation("Seeking is only supported on files open for reading")
        if not self._reader.seekable():
            raise io.UnsupportedOperation("The underlying file object does not support seeking")


def open(
    file: Union[FileName, IO[bytes]],
    mode: str = "rb",
    *,
    variant: int = Variant.CODES_16,
    max_bits: Optional[int] = None,
    block_mode: bool = True,
    header: bool = True,
    dos_text: bool = False,
    encoding: Optional[str] = None,
    errors: Optional[str] = None,
    newline: Optional[str] = None,
) -> Union[LZWFile, io.TextIOWrapper]:
    """Opens a stream in a file, or in a file object, in binary or text mode.

    mode is "r", "rb", "w", "wb", "x" or "xb" for binary mode, as LZWFile takes them, or
    "rt", "wt" or "xt" for text mode, where an io.TextIOWrapper with encoding, errors and
    newline decodes and encodes the characters. The settings are those of LZWFile. Python's
    text mode is not the DOS text of the command-line programs: that is dos_text, which may
    be combined with either mode.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"Invalid mode: {mode!r}")
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")
    binary_file = LZWFile(file, mode.replace("t", ""), variant=variant, max_bits=max_bits,
                          block_mode=block_mode, header=header, dos_text=dos_text)
    if "t" not in mode:
        return binary_file
    try:
        return io.TextIOWrapper(binary_file, io.text_encoding(encoding), errors, newline)
    except BaseException:
        binary_file.close()
        raise
