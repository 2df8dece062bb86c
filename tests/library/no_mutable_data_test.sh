#!/bin/sh
# The codec library keeps nothing of a stream outside the objects that its callers own: its
# archive defines no writable data, neither zero-filled (b, B) nor initialised (d, D).
#
# Usage: no_mutable_data_test.sh NM LIBRARY
set -eu

nm_tool=$1
library=$2

symbols=$("$nm_tool" -A -P "$library") || { echo "FAIL: $nm_tool cannot read $library" >&2; exit 1; }
[ -n "$symbols" ] || { echo "FAIL: $nm_tool found no symbols in $library" >&2; exit 1; }
# -P prints "archive[member]: name type value size".
writable=$(printf '%s\n' "$symbols" | awk '$3 ~ /^[bBdD]$/')
if [ -n "$writable" ]; then
    echo "FAIL: writable data in $library:" >&2
    printf '%s\n' "$writable" | { c++filt 2>/dev/null || cat; } >&2
    exit 1
fi
echo "no writable data in $library"
