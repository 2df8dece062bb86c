"""The variants, the statuses, and the error class of lzwcompress."""

import enum
from typing import Optional

__all__ = ["LZWError", "Status", "Variant"]


class Variant(enum.IntEnum):
    """The two variants of the codec, named by their widest codes."""

    CODES_16 = 16
    CODES_12 = 12


class Status(enum.IntEnum):
    """The codec's statuses; an LZWError carries one of the errors among them."""

    OK = 0
    NEED_INPUT = 1
    NEED_OUTPUT = 2
    #: The input does not begin with the 3-byte header of a stream.
    NOT_COMPRESSED = 3
    #: The header asks for wider codes than the variant handles.
    TOO_WIDE = 4
    #: A code whose string is longer than any of a well-formed stream: the stream is damaged.
    #: Other damage restores to wrong data without an error, since a stream has no checksum.
    CORRUPT_INPUT = 5
    OUT_OF_MEMORY = 6
    INVALID_SETTINGS = 7


class LZWError(Exception):
    """Input that is no stream of this format, or a damaged one.

    ``status`` is the Status that tells which (NOT_COMPRESSED, TOO_WIDE or CORRUPT_INPUT);
    ``offset`` is, for CORRUPT_INPUT, the offset in the stream (header included) of the first
    byte of the code where the damage was found, and None otherwise.
    """

    def __init__(self, message: str, status: Status, offset: Optional[int] = None) -> None:
        super().__init__(message)
        self.status = status
        self.offset = offset

    def __reduce__(self):
        return (type(self), (str(self), self.status, self.offset))
