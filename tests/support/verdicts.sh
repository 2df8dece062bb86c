# Sourced by the test scripts: the two ways a script ends early, as ctest reads them (77 for a
# skip, set as SKIP_RETURN_CODE).
skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
