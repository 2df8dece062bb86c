#!/bin/sh
# Runs one file of the Python package's tests with pytest, or skips it with the reason.
#
# Usage: run_pytest.sh PYTHON MISSING TEST_FILE [SANITIZER_RUNTIME]
#   PYTHON is the interpreter the package was built for (empty when none was found), MISSING the
#   reason it was not built (empty when it was), SANITIZER_RUNTIME the AddressSanitizer run-time
#   that the interpreter loads first when the extension was built with it.
python=$1
missing=$2
test_file=$3
sanitizer_runtime=${4:-}
if [ -n "$missing" ] || [ -z "$python" ]; then
    echo "SKIP: the Python package was not built: ${missing:-no Python found}"
    exit 77
fi
if ! "$python" -c "import pytest" 2>/dev/null; then
    echo "SKIP: $python has no pytest (Debian: python3-pytest)"
    exit 77
fi
if [ -n "$sanitizer_runtime" ]; then
    # The interpreter keeps its objects to the end on purpose, which is no leak of ours.
    export LD_PRELOAD="$sanitizer_runtime"
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi
# No caches or byte code in the source tree.
PYTHONDONTWRITEBYTECODE=1 exec "$python" -m pytest -q -p no:cacheprovider "$test_file"
