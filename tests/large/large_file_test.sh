#!/usr/bin/env bash
# Files past the 32-bit counts: a generated input of over 4 GiB through a pipe, compressed and
# restored, must come back with the same checksum; a named sparse file of 3 GiB must be
# reported with its true ratio, replaced, and restored to its full length.
#
# Usage: large_file_test.sh COMPRESS GENERATE
set -euo pipefail

compress=$1
generate=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/large_file.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../support/verdicts.sh"

size=$((4 * 1024 * 1024 * 1024 + 123456789))
"$generate" "$size" |
    tee >(sha256sum > "$work/in.sha") |
    "$compress" -i 2> "$work/compress.err" |
    tee >(wc -c > "$work/packed.size") |
    "$compress" -d -i 2> "$work/restore.err" |
    sha256sum > "$work/out.sha"
statuses=("${PIPESTATUS[@]}")
wait
[ "${statuses[2]}" = 0 ] || fail "compressing exited with ${statuses[2]}: $(cat "$work/compress.err")"
[ "${statuses[4]}" = 0 ] || fail "restoring exited with ${statuses[4]}: $(cat "$work/restore.err")"
[ "$(cat "$work/in.sha")" = "$(cat "$work/out.sha")" ] || fail "the restored bytes differ"
packed=$(cat "$work/packed.size")
[ "$packed" -lt "$size" ] || fail "$size bytes compressed to $packed"
echo "pipe: $size bytes, $packed compressed, restored exactly"

cd "$work"
truncate -s 3G big
"$compress" -v -i big 2> err || fail "compressing big exited with $?: $(cat err)"
grep -Eq '^big: Compression: 99\.[0-9][0-9]% -- replaced with big\.Z$' err ||
    fail "unexpected report: $(cat err)"
[ ! -e big ] && [ -s big.Z ] || fail "big was not replaced by big.Z"
restored=$("$compress" -d -c -i big.Z | wc -c)
[ "$restored" = $((3 * 1024 * 1024 * 1024)) ] || fail "big.Z restored to $restored bytes"
echo "named: $(cat err)"
