"""python -m lzwcompress: compresses files to FILE.Z and restores them.

Each FILE is compressed to FILE.Z, or with -d each FILE.Z is restored to FILE; the source is
kept. The output is written under a temporary name beside it and takes its own name only once
it is complete, so that an error, a full disk, an interrupt or another signal that ends the
program leaves no partial output, and an existing file is replaced only with -f. Without a FILE,
standard input goes to standard output; a standard output that is the very file read is refused,
since it would be read on as it grows. The exit status is 0 when every file went well, 1
otherwise, 2 for a wrong command line, and 128 plus the signal's number after a signal.
"""

import argparse
import contextlib
import errno
import os
import signal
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


# Every signal that ends the program by default and can be caught, besides SIGINT (taken as the
# KeyboardInterrupt Python makes of it) and SIGPIPE (which Python ignores, so that a write fails).
ENDING_SIGNALS = ("SIGHUP", "SIGQUIT", "SIGTERM", "SIGALRM", "SIGUSR1", "SIGUSR2", "SIGXCPU",
                  "SIGVTALRM", "SIGPROF", "SIGPOLL", "SIGPWR")


class FileFailure(Exception):
    """A file that was not written, with the reason."""


class Ended(BaseException):
    """A signal that ends the program, raised where the program is, so that the partial output
    is removed on the way out as it is for an interrupt."""

    def __init__(self, number: int) -> None:
        super().__init__(number)
        self.number = number


# The signals taken as exceptions: those of ENDING_SIGNALS and SIGINT that were not ignored when
# the program started.
taken_signals: List[int] = []


def end_by_signal(number: int, frame) -> None:
    # A second signal must not cut short the removal of the partial output.
    for taken in taken_signals:
        signal.signal(taken, signal.SIG_IGN)
    if number == signal.SIGINT:
        raise KeyboardInterrupt
    raise Ended(number)


def take_ending_signals() -> None:
    """Turns the ending signals into Ended, and SIGINT into KeyboardInterrupt, but for those
    ignored from the start (nohup, a script's background job)."""
    for name in ENDING_SIGNALS + ("SIGINT",):
        number = getattr(signal, name, None)
        if number is not None and signal.getsignal(number) in (signal.SIG_DFL,
                                                               signal.default_int_handler):
            signal.signal(number, end_by_signal)
            taken_signals.append(number)


def report(name: Optional[str], error: BaseException) -> None:
    """The error, with the name it concerns where one is known, on standard error (never on
    standard output, where print puts it when standard error is closed)."""
    reason = error.strerror if isinstance(error, OSError) and error.strerror else error
    if sys.stderr is not None:
        print(f"{PROGRAM}: {name}: {reason}" if name else f"{PROGRAM}: {reason}",
              file=sys.stderr)


class ClosedStream(OSError):
    """A standard stream that was closed when the program started, named by its filename."""


def standard_stream(stream, name: str) -> BinaryIO:
    """The binary stream under sys.stdin or sys.stdout, which Python sets to None when the
    descriptor was closed at the start."""
    if stream is None:
        raise ClosedStream(errno.EBADF, os.strerror(errno.EBADF), name)
    return stream.buffer


def is_standard_output(source: BinaryIO) -> bool:
    """Whether the file read is the very file that standard output writes, which would be read
    on and on as it grows."""
    if sys.stdout is None:
        return False
    try:
        read, written = os.fstat(source.fileno()), os.fstat(sys.stdout.fileno())
    except (OSError, ValueError):
        return False
    return stat.S_ISREG(read.st_mode) and (read.st_dev, read.st_ino) == (written.st_dev,
                                                                         written.st_ino)


def refusal_of_standard_output(restoring: bool) -> FileFailure:
    return FileFailure("is standard output -- " + ("not restored" if restoring else
                                                   "not compressed"))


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


def output_mode(source: os.stat_result, target: BinaryIO) -> int:
    """The source's permission bits, but for a set-ID bit whose owner (or group) the output,
    made by whoever runs the program, does not have: a user's program must never become one
    that runs with the rights of another, as root restoring it would make it."""
    mode = stat.S_IMODE(source.st_mode)
    made = os.fstat(target.fileno())
    if made.st_uid != source.st_uid:
        return mode & ~(stat.S_ISUID | stat.S_ISGID)
    if made.st_gid != source.st_gid:
        return mode & ~stat.S_ISGID
    return mode


@contextlib.contextmanager
def output_file(name: str, source: os.stat_result, force: bool) -> Iterator[BinaryIO]:
    """A new file that takes the name only once the block has ended without an error."""
    folder = os.path.dirname(name) or "."
    # A signal waits while the temporary is made, until the finally below holds it to remove.
    mask = signal.pthread_sigmask(signal.SIG_BLOCK, taken_signals)
    try:
        fd, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(name) + ".")
    except BaseException:
        signal.pthread_sigmask(signal.SIG_SETMASK, mask)
        raise
    try:
        signal.pthread_sigmask(signal.SIG_SETMASK, mask)
        with os.fdopen(fd, "wb") as target:
            yield target
            os.fchmod(target.fileno(), output_mode(source, target))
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
                target = standard_stream(sys.stdout, "stdout")
                if is_standard_output(source):
                    raise refusal_of_standard_output(args.decompress)
            else:
                target = stack.enter_context(output_file(target_name, status, args.force))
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


def filter_streams(args: argparse.Namespace) -> None:
    source = standard_stream(sys.stdin, "stdin")
    target = standard_stream(sys.stdout, "stdout")
    if is_standard_output(source):
        raise refusal_of_standard_output(args.decompress)
    if args.decompress:
        restore_stream(source, target, settings_of(args))
    else:
        compress_stream(source, target, settings_of(args), None, True)
    target.flush()


def main(argv: Optional[List[str]] = None) -> int:
    args = parse_arguments(argv)
    if not args.files:
        try:
            filter_streams(args)
        except FileFailure as error:
            report("stdin", error)
            return 1
        except (OSError, LZWError) as error:
            report(error.filename if isinstance(error, ClosedStream) else None, error)
            return 1
        return 0
    status = 0
    for name in args.files:
        try:
            process_file(name, args)
        except (OSError, LZWError, FileFailure) as error:
            report(error.filename if isinstance(error, ClosedStream) else name, error)
            status = 1
    return status


if __name__ == "__main__":
    take_ending_signals()
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(128 + signal.SIGINT)
    except Ended as ended:
        sys.exit(128 + ended.number)
