#!/bin/sh
# Installs a build into a staging directory (DESTDIR) the way a packager would, then uses the
# installed files only: both programs, the two invocation-name links and the manual page, and
# finally removes them again with `make uninstall`.
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu

build_dir=$1
source_dir=$2
prefix=/usr/local

. "$(dirname "$0")/staging.sh"

stage="$work/stage"
bin="$stage$prefix/bin"
DESTDIR=$stage cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# The installed files.
for program in compress compress12; do
    [ -f "$bin/$program" ] && [ -x "$bin/$program" ] || fail "$bin/$program not installed"
done
for name in UNLZWIFY.EXE LZTY.EXE; do
    [ -L "$bin/$name" ] || fail "$bin/$name is not a symbolic link"
    [ "$(readlink "$bin/$name")" = compress ] || fail "$bin/$name does not point at compress"
done
man_page="$stage$prefix/share/man/man1/compress.1"
[ -f "$man_page" ] || fail "manual page not installed at $man_page"
cmp -s "$man_page" "$source_dir/docs/compress.1" || fail "installed manual page differs"
[ -z "$(find "$stage" -path "$stage$prefix" -prune -o ! -type d -print)" ] ||
    fail "files installed outside $prefix"

# From here on the programs are found the way a user finds them: through PATH.
PATH="$bin:$PATH"
export PATH
cd "$work"

# -V of each build, then the empty standard input is compressed to the bare header, whose
# third byte is the block-mode flag with the build's code width.
check_version() {
    status=0
    "$1" -V </dev/null >version.out 2>version.err || status=$?
    [ "$status" -eq 2 ] || fail "$1 -V: status $status, expected 2 (empty input grows)"
    [ "$(sed -n 2p version.err)" = "$2" ] ||
        fail "$1 -V printed: $(cat version.err)"
    [ "$(od -An -tx1 version.out | tr -d ' \n')" = "$3" ] || fail "$1 -V: unexpected output"
}
check_version compress "Options: TURBOC, MSDOS, XENIX_16, BITS = 16" 1f9d90
check_version compress12 "Options: TURBOC, MSDOS, BITS = 12" 1f9d8c

# A DOS text file (CR LF lines) in the default text mode, and binary data with -i.
awk 'BEGIN { for (i = 1; i <= 2000; i++) printf "line %d of the text\r\n", i }' >text.ref
LC_ALL=C awk 'BEGIN { for (i = 0; i < 20000; i++) printf "%c", (i * 7 + int(i / 256)) % 256 }' >data.ref
for program in compress compress12; do
    cp text.ref notes
    "$program" notes || fail "$program notes: status $?"
    [ -f notes.Z ] && [ ! -e notes ] || fail "$program notes did not replace notes by notes.Z"
    "$program" -d notes || fail "$program -d notes: status $?"
    [ ! -e notes.Z ] || fail "$program -d notes left notes.Z"
    cmp -s notes text.ref || fail "$program: DOS text file not restored unchanged"
    rm notes

    cp data.ref data.b
    "$program" -i data.b || fail "$program -i data.b: status $?"
    [ -f data.bXZ ] && [ ! -e data.b ] || fail "$program -i data.b did not give data.bXZ"
    "$program" -d -i data.b || fail "$program -d -i data.b: status $?"
    cmp -s data.b data.ref || fail "$program: binary file not restored unchanged"
    rm data.b
done

# LZTY.EXE restores to standard output and leaves the compressed file alone.
cp data.ref sample
compress -i sample || fail "compress -i sample: status $?"
LZTY.EXE -i sample >sample.out || fail "LZTY.EXE -i sample: status $?"
cmp -s sample.out data.ref || fail "LZTY.EXE did not restore to standard output"
[ -f sample.Z ] && [ ! -e sample ] || fail "LZTY.EXE created or removed a file"

# UNLZWIFY.EXE restores the file in place.
UNLZWIFY.EXE -i sample.Z || fail "UNLZWIFY.EXE -i sample.Z: status $?"
cmp -s sample data.ref || fail "UNLZWIFY.EXE did not restore sample"
[ ! -e sample.Z ] || fail "UNLZWIFY.EXE left sample.Z"

# `make uninstall` removes everything the installation put there, links included.
# (A make that runs the tests must not hand its job server to this one.)
(unset MAKEFLAGS MFLAGS MAKELEVEL
 make -s -C "$source_dir" uninstall BUILD_DIR="$build_dir" DESTDIR="$stage") >uninstall.log 2>&1 ||
    { cat uninstall.log >&2; fail "make uninstall failed"; }
left=$(find "$stage" ! -type d -print)
[ -z "$left" ] || fail "make uninstall left: $left"

echo "install test passed"
