from typing import Optional

from _typeshed import ReadableBuffer

__version__: str

def compress(
    data: ReadableBuffer,
    /,
    *,
    variant: int = 16,
    max_bits: Optional[int] = None,
    block_mode: bool = True,
    header: bool = True,
    dos_text: bool = False,
    size_hint: Optional[int] = None,
    hash_size: int = 0,
) -> bytes: ...
def decompress(
    data: ReadableBuffer,
    /,
    *,
    variant: int = 16,
    max_bits: Optional[int] = None,
    block_mode: bool = True,
    header: bool = True,
    dos_text: bool = False,
) -> bytes: ...

class Compressor:
    def __init__(
        self,
        *,
        variant: int = 16,
        max_bits: Optional[int] = None,
        block_mode: bool = True,
        header: bool = True,
        dos_text: bool = False,
        size_hint: Optional[int] = None,
        hash_size: int = 0,
    ) -> None: ...
    def compress(self, data: ReadableBuffer, /) -> bytes: ...
    def flush(self) -> bytes: ...
    @property
    def dropped_data(self) -> bool: ...

class Decompressor:
    def __init__(
        self,
        *,
        variant: int = 16,
        max_bits: Optional[int] = None,
        block_mode: bool = True,
        header: bool = True,
        dos_text: bool = False,
    ) -> None: ...
    def decompress(
        self, data: ReadableBuffer, max_length: int = -1, *, input_ends: bool = False
    ) -> bytes: ...
    @property
    def eof(self) -> bool: ...
    @property
    def needs_input(self) -> bool: ...
    @property
    def max_bits(self) -> int: ...
    @property
    def block_mode(self) -> bool: ...
