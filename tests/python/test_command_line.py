"""python -m lzwcompress as a process: files, standard streams, refusals and statuses."""

import os
import random
import signal
import subprocess
import sys

import pytest

import lzwcompress
from support import run_program, seeded_binary, seeded_text

DATA = seeded_text(100_000) + seeded_binary(50_000)


def module(*arguments, data=b"", cwd=None):
    return subprocess.run([sys.executable, "-m", "lzwcompress", *arguments], input=data,
                          capture_output=True, cwd=cwd, check=False)


def test_file_round_trip_keeps_the_source(programs, tmp_path):
    source = tmp_path / "data.bin"
    source.write_bytes(DATA)
    source.chmod(0o640)
    result = module(str(source))
    assert result.returncode == 0 and result.stderr == b""
    compressed = tmp_path / "data.bin.Z"
    assert compressed.read_bytes() == run_program(programs[16], ["-c", "-i", str(source)])
    assert compressed.stat().st_mode & 0o777 == 0o640
    assert source.read_bytes() == DATA
    source.unlink()
    assert module("-d", str(compressed)).returncode == 0
    assert source.read_bytes() == DATA
    assert sorted(os.listdir(tmp_path)) == ["data.bin", "data.bin.Z"]


@pytest.mark.parametrize("arguments, settings", [
    (["--variant", "12", "-b", "10"], {"variant": 12, "max_bits": 10}),
    (["-C", "-n"], {"block_mode": False, "header": False}),
])
def test_settings_through_the_standard_streams(arguments, settings):
    compressed = module(*arguments, data=DATA)
    assert compressed.returncode == 0
    assert compressed.stdout == lzwcompress.compress(DATA, size_hint=None, **settings)
    restored = module("-d", *arguments, data=compressed.stdout)
    assert restored.returncode == 0 and restored.stdout == DATA


def test_dos_text(tmp_path):
    text = b"one\r\ntwo\r\n"
    assert module("--dos-text", data=text + b"\x1a").stdout == lzwcompress.compress(
        text, dos_text=True, size_hint=None)
    assert module("-d", "--dos-text", data=lzwcompress.compress(b"a\nb\n")).stdout == \
        b"a\r\nb\r\n"
    binary = tmp_path / "prog"
    binary.write_bytes(b"\x00\r\x01\x1a\x02")
    refused = module("--dos-text", str(binary))
    assert refused.returncode == 1 and b"DOS text would lose data" in refused.stderr
    assert not (tmp_path / "prog.Z").exists()
    assert module("--dos-text", "-f", str(binary)).returncode == 0


def test_refusals_leave_files_as_they_were(tmp_path):
    source = tmp_path / "a"
    source.write_bytes(b"new data")
    existing = tmp_path / "a.Z"
    existing.write_bytes(b"keep me")
    result = module(str(source))
    assert result.returncode == 1 and b"a.Z already exists" in result.stderr
    assert existing.read_bytes() == b"keep me"
    assert module("-f", str(source)).returncode == 0
    assert lzwcompress.decompress(existing.read_bytes()) == b"new data"

    damaged = tmp_path / "bad.Z"
    damaged.write_bytes(b"\x1f\x9d\x90" + bytes.fromhex("41 04 06 14 08"))
    other = tmp_path / "other"
    other.write_bytes(b"x")
    result = module("-d", str(damaged), str(other), str(tmp_path / "missing.Z"))
    assert result.returncode == 1
    lines = result.stderr.decode().splitlines()
    assert lines[0].endswith("bad.Z: corrupt input at byte 6")
    assert lines[1].endswith("other: does not end in .Z -- not restored")
    assert lines[2].endswith("missing.Z: No such file or directory")
    assert sorted(os.listdir(tmp_path)) == ["a", "a.Z", "bad.Z", "other"]


def test_to_standard_output_and_wrong_command_lines(tmp_path):
    source = tmp_path / "c"
    source.write_bytes(DATA)
    result = module("-c", str(source))
    assert result.returncode == 0 and lzwcompress.decompress(result.stdout) == DATA
    assert os.listdir(tmp_path) == ["c"]
    for arguments in (["-b", "20"], ["--variant", "12", "-b", "13"], ["--bogus"]):
        wrong = module(*arguments)
        assert wrong.returncode == 2 and b"usage:" in wrong.stderr
    not_a_stream = module("-d", data=b"plain")
    assert not_a_stream.returncode == 1 and b"not in compressed format" in not_a_stream.stderr


@pytest.mark.parametrize("restoring", [False, True], ids=["compressing", "restoring"])
@pytest.mark.parametrize("named", [False, True], ids=["filter", "to_standard_output"])
def test_a_standard_output_that_is_the_file_read_is_refused(tmp_path, restoring, named):
    # Read on as it grows, such a file would fill the disk.
    source = tmp_path / ("a.Z" if restoring else "a")
    source.write_bytes(lzwcompress.compress(DATA) if restoring else DATA)
    before = source.read_bytes()
    with open(source, "rb") as read, open(source, "ab") as appended:
        result = subprocess.run(
            [sys.executable, "-m", "lzwcompress", *(["-d"] if restoring else []),
             *(["-c", str(source)] if named else [])],
            stdin=read, stdout=appended, stderr=subprocess.PIPE, timeout=30, check=False)
    assert result.returncode == 1
    name = str(source) if named else "stdin"
    refused = "not restored" if restoring else "not compressed"
    assert result.stderr.decode() == f"python -m lzwcompress: {name}: is standard output -- " \
                                     f"{refused}\n"
    assert source.read_bytes() == before


@pytest.mark.parametrize("restoring", [False, True], ids=["compressing", "restoring"])
@pytest.mark.parametrize("owner", ["own", "another"])
def test_set_id_bits_go_only_with_their_owner(tmp_path, restoring, owner):
    # Root restoring a user's set-user-ID program must not make it one that runs as root.
    if owner == "another" and os.geteuid() != 0:
        pytest.skip("only root can give a file to another user")
    source = tmp_path / ("prog.Z" if restoring else "prog")
    source.write_bytes(lzwcompress.compress(DATA) if restoring else DATA)
    source.chmod(0o6755)
    if owner == "another":
        os.chown(source, 65534, 65534)
        source.chmod(0o6755)
    assert module(*(["-d"] if restoring else []), str(source)).returncode == 0
    output = tmp_path / ("prog" if restoring else "prog.Z")
    assert output.stat().st_mode & 0o7777 == (0o6755 if owner == "own" else 0o755)


@pytest.mark.parametrize("signal_name", ["SIGTERM", "SIGHUP"])
def test_an_ending_signal_leaves_no_partial_output(tmp_path, signal_name):
    number = getattr(signal, signal_name)
    source = tmp_path / "data"
    source.write_bytes(random.Random(7).randbytes(64 << 20))
    process = subprocess.Popen(
        [sys.executable, "-m", "lzwcompress", str(source)], stderr=subprocess.PIPE,
        # As a shell's background job or nohup may have left it, the signal is not ignored.
        preexec_fn=lambda: signal.signal(number, signal.SIG_DFL))
    while not any(name.startswith(".data.Z.") for name in os.listdir(tmp_path)):
        if process.poll() is not None:
            pytest.skip("the program ended before its output was seen")
    process.send_signal(number)
    _, errors = process.communicate(timeout=60)
    if process.returncode == 0:
        pytest.skip("the program ended before the signal came")
    assert process.returncode == 128 + number and errors == b""
    assert os.listdir(tmp_path) == ["data"]


def closing(descriptor):
    return lambda: os.close(descriptor)


@pytest.mark.parametrize("arguments, data, closed, message", [
    ([], DATA, 1, b"stdout: Bad file descriptor"),
    (["-c", "FILE"], b"", 1, b"stdout: Bad file descriptor"),
    ([], DATA, 0, b"stdin: Bad file descriptor"),
    (["-d"], b"plain", 2, None),
], ids=["filter_output", "to_standard_output", "filter_input", "error_closed"])
def test_closed_standard_streams(tmp_path, arguments, data, closed, message):
    source = tmp_path / "c"
    source.write_bytes(DATA)
    arguments = [str(source) if a == "FILE" else a for a in arguments]
    result = subprocess.run([sys.executable, "-m", "lzwcompress", *arguments], input=data,
                            capture_output=True, preexec_fn=closing(closed), check=False)
    assert result.returncode == 1
    if message is None:
        # With standard error closed the message goes nowhere, and never into the data.
        assert result.stdout == b""
    else:
        assert result.stderr == b"python -m lzwcompress: " + message + b"\n"
