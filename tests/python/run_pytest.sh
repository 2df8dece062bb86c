#!/bin/sh
# Runs one file of the Python package's tests with pytest, or skips it with the reason.
#
# Usage: run_pytest.sh PYTHON MISSING TEST_FILE
#   PYTHON is the interpreter the package was built for (empty when none was found), MISSING the
#   reason it was not built (empty when it was).
python=$1
missing=$2
test_file=$3
if [ -n "$missing" ] || [ -z "$python" ]; then
    echo "SKIP: the Python package was not built: ${missing:-no Python found}"
    exit 77
fi
if ! "$python" -c "import pytest" 2>/dev/null; then
    echo "SKIP: $python has no pytest (Debian: python3-pytest)"
    exit 77
fi
# No caches or byte code in the source tree.
PYTHONDONTWRITEBYTECODE=1 exec "$python" -m pytest -q -p no:cacheprovider "$test_file"
