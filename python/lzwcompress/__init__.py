"""Adaptive LZW streams with a 3-byte header (``.Z`` files), compressed and restored.

A stream begins with 0x1F 0x9D and a flags byte (the widest code width, and 0x80 when the
string table may be reset), followed by codes that start 9 bits wide and widen one bit at a
time. The same data and settings always give the same bytes.

The interfaces are those of the standard library's bz2 and lzma modules:

- compress() and decompress() for whole buffers;
- Compressor and Decompressor for a stream a piece at a time;
- open() and LZWFile for files and file objects, in binary or text mode.

A stream has no end marker: it ends where its input ends. decompress() and LZWFile take the
end of their input as the stream's end; a Decompressor is told it with ``input_ends=True``.

Settings, all given by keyword:

variant
    Variant.CODES_16 (codes of up to 16 bits) or Variant.CODES_12 (up to 12 bits, with
    smaller tables; it refuses streams of wider codes). Also the plain numbers 16 and 12.
max_bits
    The widest codes, 9 up to the variant's 16 or 12; None for the variant's widest. The
    encoder writes it in the header; the decoder takes it from there, and from here only for
    a stream without a header.
block_mode
    Whether the encoder may reset its string table when the compression ratio stops rising.
header
    Whether the stream begins with the 3-byte header. A stream without one restores only with
    the max_bits and block_mode it was made with.
dos_text
    DOS text, as the command-line programs handle plain data without -i: on compressing,
    every carriage return is dropped and the text ends at its first Ctrl-Z; on restoring,
    every line feed comes out as a carriage return and a line feed. This has nothing to do
    with Python's text mode ("rt", "wt"), which decodes characters.

Errors: LZWError (with a Status and, for a damaged stream, the offset of the damaged code) for
input that is no stream or a damaged one; TypeError and ValueError for wrong arguments;
MemoryError when the codec's tables cannot be obtained.
"""

from ._types import LZWError, Status, Variant
from ._lzwcompress import Compressor, Decompressor, __version__, compress, decompress
from ._file import LZWFile, open

__all__ = [
    "Variant",
    "Status",
    "LZWError",
    "compress",
    "decompress",
    "Compressor",
    "Decompressor",
    "LZWFile",
    "open",
]
