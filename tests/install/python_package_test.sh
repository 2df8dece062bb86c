#!/bin/sh
# The Python package installed for a user as the README says: into a new virtual environment
# that sees the system's setuptools and wheel, by pip without any package index, from a copy of
# the sources (pip builds in the source folder, which must stay clean). Then the installed
# package compresses and restores, and its command line runs.
#
# Usage: python_package_test.sh PYTHON SOURCE_DIR
# Exits 77 (skipped) when PYTHON is empty or lacks venv, setuptools or wheel.
set -eu

python=$1
source_dir=$2

. "$(dirname "$0")/../support/verdicts.sh"

[ -n "$python" ] || skip "no Python with its headers was found"
"$python" -c "import ensurepip, venv" 2>/dev/null || skip "$python has no venv (Debian: python3-venv)"
"$python" -c "import setuptools, wheel" 2>/dev/null ||
    skip "$python has no setuptools or wheel (Debian: python3-setuptools python3-wheel)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

mkdir "$work/sources"
cp -R "$source_dir/CMakeLists.txt" "$source_dir/cmake" "$source_dir/python" "$work/sources/"
mkdir "$work/sources/src"
cp -R "$source_dir/src/lzw" "$work/sources/src/"
rm -rf "$work/sources/python/build" "$work/sources/python"/*.egg-info

"$python" -m venv --system-site-packages "$work/venv" || fail "the virtual environment was not made"
"$work/venv/bin/pip" install -q --no-build-isolation --no-index "$work/sources/python" ||
    fail "pip install failed"

cd "$work"
"$work/venv/bin/python" - <<'PYTHON' || fail "the installed package does not work"
import importlib.metadata, lzwcompress, pathlib, sys
assert pathlib.Path(lzwcompress.__file__).is_relative_to(sys.prefix), lzwcompress.__file__
assert importlib.metadata.version("lzwcompress") == lzwcompress.__version__
data = b"the installed package " * 1000
assert lzwcompress.decompress(lzwcompress.compress(data)) == data
with lzwcompress.open("file.Z", "wb") as file:
    file.write(data)
PYTHON
"$work/venv/bin/python" -m lzwcompress -d file.Z || fail "python -m lzwcompress -d failed"
[ "$(cat file)" = "$("$work/venv/bin/python" -c 'print("the installed package " * 1000, end="")')" ] ||
    fail "the restored file differs"
echo "PASS: installed into a virtual environment and used there"
