"""The module's streams are the programs' streams, byte for byte, and restore to their input."""

import pytest

import lzwcompress
from support import (VARIANTS, corpus_files, run_program, seeded_binary, seeded_pieces,
                     seeded_text)

# The programs' options and the module's settings that say the same.
SETTINGS = [
    ([], {}),
    (["-b", "9"], {"max_bits": 9}),
    (["-b", "12"], {"max_bits": 12}),
    (["-b", "14"], {"max_bits": 14}),
    (["-C"], {"block_mode": False}),
    (["-n"], {"header": False}),
    (["-n", "-C", "-b", "11"], {"header": False, "block_mode": False, "max_bits": 11}),
]

SEEDED_INPUTS = {
    "text": seeded_text(300_000),
    "binary": seeded_binary(200_000),
    # Small enough for a smaller hash size than the largest.
    "small": seeded_binary(3_000, seed=5),
}


def inputs():
    cases = [pytest.param(data, id=name) for name, data in SEEDED_INPUTS.items()]
    cases += [pytest.param(path.read_bytes(), id=path.name) for path in corpus_files()]
    return cases


def settings_of(variant, options):
    if options.get("max_bits", 0) > variant:
        pytest.skip("wider codes than the variant has")
    return dict(options, variant=variant)


@pytest.mark.parametrize("data", inputs())
@pytest.mark.parametrize("variant", VARIANTS)
@pytest.mark.parametrize("arguments, options", SETTINGS)
def test_named_file_stream(programs, tmp_path, data, variant, arguments, options):
    settings = settings_of(variant, options)
    source = tmp_path / "input"
    source.write_bytes(data)
    expected = run_program(programs[variant], ["-c", "-i", *arguments, str(source)])
    assert lzwcompress.compress(data, **settings) == expected
    assert lzwcompress.decompress(expected, **settings) == data


@pytest.mark.parametrize("variant", VARIANTS)
@pytest.mark.parametrize("arguments, options", SETTINGS[:2] + SETTINGS[4:])
def test_filter_stream_in_pieces(programs, variant, arguments, options):
    # Standard input has no size, so the size hint is left out as the filter leaves it.
    settings = settings_of(variant, options)
    data = SEEDED_INPUTS["small"] + SEEDED_INPUTS["text"][:20_000]
    expected = run_program(programs[variant], ["-i", *arguments], data)
    compressor = lzwcompress.Compressor(**settings)
    stream = b"".join(compressor.compress(piece) for piece in seeded_pieces(data, seed=7))
    assert stream + compressor.flush() == expected


@pytest.mark.parametrize("variant", VARIANTS)
def test_dos_text_both_ways(programs, tmp_path, variant):
    # Line ends of DOS, a lone carriage return, and the Ctrl-Z where the text ends.
    lines = seeded_text(50_000).replace(b"\n", b"\r\n")
    data = lines[:30_000] + b"\rlone" + lines[30_000:] + b"\x1a after the end"
    source = tmp_path / "input.txt"
    source.write_bytes(data)
    expected = run_program(programs[variant], ["-c", str(source)])
    assert lzwcompress.compress(data, variant=variant, dos_text=True) == expected
    restored = run_program(programs[variant], ["-d"], expected)
    assert lzwcompress.decompress(expected, variant=variant, dos_text=True) == restored
