"""python -m lzwcompress: compresses files to FILE.Z and restores them.

Each FILE is compressed to FILE.Z, or with -d each FILE.Z is restored to FILE; the source is
kept. The output is written under a temporary name beside it and takes its own name only once
it is complete, so that an error, a full disk or an interrupt leaves no partial output, and an
existing file is replaced only with -f. Without a FILE, standard input goes to standard output.
The exit status is 0 when every file went well, 1 otherwise, 2 for a wrong command line.
"""

import argparse
import contextlib
import os
import stat
import sys
import tempfile
from typing import BinaryIO, Iterator, List, Optional

from . import Compressor, Decompressor, LZWError

PROGRAM = "python -m lzwcompress"
SUFFIX = ".Z"
# Bytes read at a time, and the most restored bytes held at a time.
PIECE = 1024 * 1024
RESTORED_PIECE = 4 * PIECE


class FileFailure(Exception):
    """A file that was not written, with the reason."""


def settings_of(args: argparse.Namespace) -> dict:
    return dict(variant=args.variant, max_bits=args.max_bits, block_mode=not args.no_block_mode,
                header=not args.no_header, dos_text=args.dos_text)


def compress_stream(source: BinaryIO, target: BinaryIO, settings: dict, size: Optional[int],
                    force: bool) -> None:
    compressor = Compressor(size_hint=size, **settings)
    while piece := source.read(PIECE):
        target.write(compressor.compress(piece))
    target.write(compressor.flush())
    if compressor.dropped_data and not force:
        raise FileFailure("DOS text would lose data of this file (leave out --dos-text for "
                          "binary files, or give -f) -- not written")


def restore_stream(source: BinaryIO, target: BinaryIO, settings: dict) -> None:
    decompressor = Decompressor(**settings)
    while not decompressor.eof:
        if decompressor.needs_input:
            piece = source.read(PIECE)
            target.write(decompressor.decompress(piece, RESTORED_PIECE, input_ends=not piece))
        else:
            target.write(decompressor.decompress(b"", RESTORED_PIECE))


def output_name(name: str, restoring: bool) -> str:
    if restoring:
        if not name.endswith(SUFFIX) or len(name) == len(SUFFIX):
            raise FileFailure(f"does not end in {SUFFIX} -- not restored")
        return name[: -len(SUFFIX)]
    if name.endswith(SUFFIX):
        raise FileFailure(f"already ends in {SUFFIX} -- not compressed")
    return name + SUFFIX


@contextlib.contextmanager
def output_file(name: str, mode: int, force: bool) -> Iterator[BinaryIO]:
    """A new file that takes the name only once the block has ended without an error."""
    folder = os.path.dirname(name) or "."
    fd, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(name) + ".")
    try:
        with os.fdopen(fd, "wb") as target:
            yield target
            os.fchmod(target.fileno(), mode)
        if force:
            os.replace(temporary, name)
        else:
            # A link fails where the name exists, also one made since the check.
            try:
                os.link(temporary, name)
            except FileExistsError:
                raise FileFailure(f"{name} already exists (give -f to replace it)") from None
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temporary)


def process_file(name: str, args: argparse.Namespace) -> None:
    target_name = output_name(name, args.decompress)
    with open(name, "rb") as source:
        status = os.fstat(source.fileno())
        if not stat.S_ISREG(status.st_mode):
            raise FileFailure("not a regular file -- ignored")
        if not args.stdout and not args.force and os.path.lexists(target_name):
            raise FileFailure(f"{target_name} already exists (give -f to replace it)")
        with contextlib.ExitStack() as stack:
            if args.stdout:
                target = sys.stdout.buffer
            else:
                target = stack.enter_context(
                    output_file(target_name, stat.S_IMODE(status.st_mode), args.force))
            if args.decompress:
                restore_stream(source, target, settings_of(args))
            else:
                compress_stream(source, target, settings_of(args), status.st_size,
                                args.force or args.stdout)
            target.flush()


def parse_arguments(argv: Optional[List[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Compresses each FILE to FILE.Z, or with -d restores each FILE.Z to FILE, "
        "and keeps the source. Without a FILE, standard input goes to standard output.")
    parser.add_argument("-d", "--decompress", action="store_true",
                        help="restore instead of compressing")
    parser.add_argument("-c", "--stdout", action="store_true",
                        help="write to standard output and make no file")
    parser.add_argument("-f", "--force", action="store_true",
                        help="replace existing outputs, and write DOS text that lost data")
    parser.add_argument("-b", "--max-bits", type=int, metavar="BITS",
                        help="the widest codes, 9 to 16 (to 12 with --variant 12); the "
                        "widest by default")
    parser.add_argument("-C", "--no-block-mode", action="store_true",
                        help="never reset the string table")
    parser.add_argument("-n", "--no-header", action="store_true",
                        help="write and expect no 3-byte header")
    parser.add_argument("--variant", type=int, choices=(16, 12), default=16,
                        help="codes of up to 16 bits (the default) or of up to 12 bits")
    parser.add_argument("--dos-text", action="store_true",
                        help="plain data is DOS text: compressing drops its carriage returns "
                        "and ends it at Ctrl-Z, restoring writes each line feed as CR LF")
    parser.add_argument("files", nargs="*", metavar="FILE")
    args = parser.parse_args(argv)
    try:
        Compressor(**settings_of(args))
    except ValueError as error:
        parser.error(str(error))
    return args


def main(argv: Optional[List[str]] = None) -> int:
    args = parse_arguments(argv)
    if not args.files:
        try:
            if args.decompress:
                restore_stream(sys.stdin.buffer, sys.stdout.buffer, settings_of(args))
            else:
                compress_stream(sys.stdin.buffer, sys.stdout.buffer, settings_of(args), None,
                                True)
            sys.stdout.buffer.flush()
        except (OSError, LZWError) as error:
            print(f"{PROGRAM}: {error}", file=sys.stderr)
            return 1
        return 0
    status = 0
    for name in args.files:
        try:
            process_file(name, args)
        except (OSError, LZWError, FileFailure) as error:
            reason = error.strerror if isinstance(error, OSError) and error.strerror else error
            print(f"{PROGRAM}: {name}: {reason}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
