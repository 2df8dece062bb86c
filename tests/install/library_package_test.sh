#!/bin/sh
# Installs a build into a staging prefix, then builds the library's two examples against the
# installed package only, in one of two ways: through CMake (find_package), or through
# pkg-config on plain compiler command lines. The C++ example compresses, the C one restores,
# and the streams are the installed compress program's for the same input and settings.
#
# Usage: library_package_test.sh cmake|pkg-config BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER
#        [FLAGS]
# FLAGS are given to every compile and link (the sanitizers of the build, for one). Exits 77
# (skipped) for pkg-config where it is not installed.
set -eu

way=$1
build_dir=$2
source_dir=$3
cc=$4
cxx=$5
flags=${6:-}

case $way in
cmake) ;;
pkg-config)
    command -v pkg-config >/dev/null 2>&1 || { echo "SKIP: pkg-config is not installed"; exit 77; }
    ;;
*) echo "usage: $0 cmake|pkg-config BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [FLAGS]" >&2; exit 2 ;;
esac

. "$(dirname "$0")/staging.sh"

# Runs a command with its output in a log, shown when it fails.
logged() {
    "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "$*"; }
}

# A build tool run by the tests must not take the job server of the make around them.
unset MAKEFLAGS MFLAGS MAKELEVEL DESTDIR 2>/dev/null || true

prefix="$work/prefix"
logged cmake --install "$build_dir" --prefix "$prefix"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
for file in include/lzwcompress.h include/lzwcompress.hpp "$libdir/liblzwcompress.a" \
    "$libdir/cmake/lzwcompress/lzwcompressConfig.cmake" \
    "$libdir/cmake/lzwcompress/lzwcompressConfigVersion.cmake" \
    "$libdir/pkgconfig/lzwcompress.pc"; do
    [ -f "$prefix/$file" ] || fail "$file not installed"
done

examples="$source_dir/examples"
programs="$work/programs"
if [ "$way" = cmake ]; then
    # As examples/CMakeLists.txt says.
    logged cmake -S "$examples" -B "$programs" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
    logged cmake --build "$programs"
else
    # The C program with the plain C compiler, which does not know the C++ run-time on its own.
    PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
    export PKG_CONFIG_PATH
    package=$(pkg-config --cflags --libs lzwcompress) || fail "pkg-config does not find lzwcompress"
    mkdir "$programs"
    # shellcheck disable=SC2086 # the flags are words
    logged "$cc" $flags -o "$programs/lzw_restore" "$examples/lzw_restore.c" $package
    # shellcheck disable=SC2086
    logged "$cxx" $flags -std=c++20 -o "$programs/lzw_compress" "$examples/lzw_compress.cpp" \
        $package
fi

# Inputs: none, one byte, and text and binary data long enough for table resets.
cd "$work"
: >empty
printf 'x' >one
awk 'BEGIN { srand(5); for (i = 0; i < 12000; i++) printf "line %d: %d apples and %d pears\n", i, int(rand() * 100), i % 7 }' >text
LC_ALL=C awk 'BEGIN { srand(9); for (i = 0; i < 150000; i++) printf "%c", int(rand() * 256) }' >binary
cat text binary text >mixed

compress="$prefix/bin/compress"
for input in empty one text mixed; do
    "$programs/lzw_compress" <"$input" >"$input.Z" || fail "lzw_compress <$input: status $?"
    status=0
    "$compress" -i <"$input" >"$input.program.Z" || status=$?
    [ "$status" -le 2 ] || fail "compress -i <$input: status $status"
    cmp -s "$input.Z" "$input.program.Z" || fail "lzw_compress <$input: not the stream of compress -i"
    "$programs/lzw_restore" "$input.Z" >"$input.out" || fail "lzw_restore $input.Z: status $?"
    cmp -s "$input.out" "$input" || fail "lzw_restore $input.Z: not the input"
done

# The C example's errors: a message with the status text, and a failing status.
# 9-bit codes 97, 258, 97, 258: entry 258 becomes its own prefix.
printf '\037\235\211\141\004\206\021\010' >damaged.Z
for case in "text:not in compressed format" "damaged.Z:corrupt input at byte" "missing.Z:missing.Z"; do
    file=${case%%:*}
    message=${case#*:}
    status=0
    "$programs/lzw_restore" "$file" >error.out 2>error.err || status=$?
    [ "$status" -ne 0 ] || fail "lzw_restore $file: status 0"
    grep -q "$message" error.err || fail "lzw_restore $file printed: $(cat error.err)"
done

echo "library package test ($way) passed"
