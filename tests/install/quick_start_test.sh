#!/bin/sh
# A newcomer's first steps: a fresh clone of the committed repository, the README's Quick
# start commands exactly as the README writes them, then the README's first compression and
# restore, which makes its own file to work on and checks the restored copy with cmp.
#
# One substitution keeps the test run short: the Quick start's `make test` would run the whole
# suite again inside the clone (this test included), so it is replaced by a ctest run of one
# small test of the freshly built programs, install_into_destdir, which installs them into a
# staging directory and uses them there. Every other command runs as written.
#
# Usage: quick_start_test.sh SOURCE_DIR
# Exits 77 (skipped) when SOURCE_DIR is not the top of a git work tree with a commit, since
# only committed files reach a clone.
set -eu

source_dir=$1

. "$(dirname "$0")/../support/verdicts.sh"

command -v git >/dev/null 2>&1 || skip "git is not installed"
top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) || skip "$source_dir is not a git repository"
[ "$top" = "$(cd "$source_dir" && pwd -P)" ] || skip "$source_dir is not the top of a git work tree"
git -C "$source_dir" rev-parse -q --verify HEAD >/dev/null || skip "$source_dir has no commit yet"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# A newcomer's shell: no settings inherited from a surrounding make or install.
unset MAKEFLAGS MFLAGS MAKELEVEL DESTDIR PREFIX BUILD_DIR JOBS 2>/dev/null || true

repo="$work/repo"
git clone -q "$source_dir" "$repo" || fail "git clone failed"
[ -f "$repo/README.md" ] || fail "README.md is not committed"

# Prints the Nth fenced sh block of the README's Quick start section.
quick_start_block() {
    awk -v want="$1" '
        /^## / { in_section = ($0 == "## Quick start"); in_block = 0; next }
        !in_section { next }
        /^```/ {
            if (in_block) { in_block = 0; next }
            in_block = 1
            is_sh = ($0 == "```sh")
            if (is_sh) count++
            next
        }
        in_block && is_sh && count == want { print }
    ' "$repo/README.md"
}

# Runs one command line in the clone, its output kept in a log shown on failure.
run_in_clone() {
    echo "\$ $1"
    (cd "$repo" && sh -c "$1") >"$work/step.log" 2>&1 || {
        cat "$work/step.log" >&2
        fail "'$1' failed"
    }
}

quick_start_block 1 >"$work/quick_start.sh"
grep -qx 'make test' "$work/quick_start.sh" || fail "the Quick start no longer runs 'make test'"
while IFS= read -r line; do
    case $line in
    '' | '#'*) ;;
    'make test') run_in_clone "ctest --test-dir build --output-on-failure --no-tests=error -R '^install_into_destdir\$'" ;;
    *) run_in_clone "$line" ;;
    esac
done <"$work/quick_start.sh"
for program in compress compress12; do
    [ -x "$repo/build/$program" ] || fail "the Quick start did not build build/$program"
done

# The first compression and restore, run as one script, as a newcomer would paste it.
quick_start_block 2 >"$work/first_steps.sh"
grep -q 'build/compress .*-d' "$work/first_steps.sh" || fail "the README no longer shows a restore"
grep -q '^cmp ' "$work/first_steps.sh" || fail "the README no longer checks the restored file"
echo "\$ sh first_steps.sh"
cat "$work/first_steps.sh"
(cd "$repo" && sh -eu "$work/first_steps.sh") || fail "the README's first compression and restore failed"

echo "quick start test passed"
