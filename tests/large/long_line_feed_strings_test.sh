#!/usr/bin/env bash
# Strings of line feeds longer than half the decoding stack, restored in text mode: widened, each
# is longer than the stack although its chain is not, so the restorer must walk it again each
# time instead of copying it. A run of line feeds long enough for such strings, seeded random
# bytes that fill the rest of the table (without block mode, so it is never cleared), and a
# second run that uses the longest string again and again; the text-mode restore must be the
# input with each line feed widened.
#
# Usage: long_line_feed_strings_test.sh COMPRESS
set -euo pipefail

compress=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/long_line_feeds.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../support/verdicts.sh"

# Run one makes strings of up to about 33600 line feeds (the sum of the lengths up to there).
first_run=565000000
second_run=400000
generate() {
    python3 - "$1" "$first_run" "$second_run" <<'PY'
import random
import sys
widen, runs = sys.argv[1] == "widened", [int(n) for n in sys.argv[2:]]
feed = b"\r\n" if widen else b"\n"
out = sys.stdout.buffer
for i, run in enumerate(runs):
    block = feed * (1 << 20)
    while run > 0:
        take = min(run, 1 << 20)
        out.write(block[: take * len(feed)])
        run -= take
    if i == 0:
        noise = random.Random(1).randbytes(300000).replace(b"\n", b"y")
        out.write(noise)
PY
}

generate plain | "$compress" -i -C > "$work/runs.Z" || fail "compressing exited with $?"
expected=$(generate widened | sha256sum)
restored=$("$compress" -d < "$work/runs.Z" | sha256sum) || fail "restoring exited with $?"
[ "$restored" = "$expected" ] || fail "the text-mode restore is not the widened input"
echo "a stream of $(wc -c < "$work/runs.Z") bytes restored in text mode, each line feed widened"
