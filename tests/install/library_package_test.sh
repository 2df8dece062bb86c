#!/bin/sh
# Installs the codec library of one kind into a staging prefix, then builds the library's two
# examples against the installed package only, in both ways: through CMake (find_package), and
# through pkg-config on plain compiler command lines. The C++ example compresses, the C one
# restores, and the streams are the installed compress program's for the same input and
# settings. The package's version, in the CMake version file, the pkg-config file and the
# shared library's name, is the one the installed header defines.
#
# KIND static: the build in BUILD_DIR (a static library, as the default build makes it) is
# installed. KIND shared: the sources are built anew with BUILD_SHARED_LIBS=ON in
# BUILD_DIR/library-shared, which later runs reuse, and installed; then the library is
# liblzwcompress.so.MAJOR.MINOR.PATCH with the soname liblzwcompress.so.MAJOR, it shows only the
# lzwc_ and lzwcompress:: calls, the examples link it, and the programs do not.
#
# Usage: library_package_test.sh static|shared BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER
#        [FLAGS]
# FLAGS are given to every compile and link (the sanitizers of the build, for one). Without
# pkg-config the CMake way alone is checked, and the test ends as skipped (77).
set -eu

kind=$1
build_dir=$2
source_dir=$3
cc=$4
cxx=$5
flags=${6:-}

case $kind in
static | shared) ;;
*) echo "usage: $0 static|shared BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [FLAGS]" >&2; exit 2 ;;
esac
[ "$kind" = static ] || build_dir="$build_dir/library-shared"

. "$(dirname "$0")/staging.sh"

# Runs a command with its output in a log, shown when it fails.
logged() {
    "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "$*"; }
}

# A build tool run by the tests must not take the job server of the make around them.
unset MAKEFLAGS MFLAGS MAKELEVEL DESTDIR 2>/dev/null || true

if [ "$kind" = shared ]; then
    logged cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
    logged cmake --build "$build_dir" -j 2
fi
prefix="$work/prefix"
logged cmake --install "$build_dir" --prefix "$prefix"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build_dir/CMakeCache.txt")

version=$(sed -n 's/^#define LZWC_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/lzwcompress.h")
major=${version%%.*}
[ -n "$version" ] || fail "the installed lzwcompress.h defines no LZWC_VERSION_STRING"
if [ "$kind" = static ]; then
    libraries="$libdir/liblzwcompress.a"
else
    libraries="$libdir/liblzwcompress.so.$version"
fi
for file in include/lzwcompress.h include/lzwcompress.hpp $libraries \
    "$libdir/cmake/lzwcompress/lzwcompressConfig.cmake" \
    "$libdir/cmake/lzwcompress/lzwcompressConfigVersion.cmake" \
    "$libdir/pkgconfig/lzwcompress.pc"; do
    [ -f "$prefix/$file" ] || fail "$file not installed"
done
grep -q "^set(PACKAGE_VERSION \"$version\")" \
    "$prefix/$libdir/cmake/lzwcompress/lzwcompressConfigVersion.cmake" ||
    fail "the CMake package's version is not $version"
grep -q "^Version: $version\$" "$prefix/$libdir/pkgconfig/lzwcompress.pc" ||
    fail "the pkg-config file's version is not $version"

if [ "$kind" = shared ]; then
    library="$prefix/$libdir/liblzwcompress.so.$version"
    for link in "liblzwcompress.so:liblzwcompress.so.$major" \
        "liblzwcompress.so.$major:liblzwcompress.so.$version"; do
        [ "$(readlink "$prefix/$libdir/${link%%:*}")" = "${link#*:}" ] ||
            fail "$libdir/${link%%:*} is no link to ${link#*:}"
    done
    readelf -d "$library" | grep -q "(SONAME).*\[liblzwcompress.so.$major\]" ||
        fail "the soname of $library is not liblzwcompress.so.$major"
    exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' | c++filt)
    [ -n "$exported" ] || fail "$library exports nothing"
    others=$(printf '%s\n' "$exported" | grep -v -e '^lzwc_' -e '^lzwcompress::' || true)
    [ -z "$others" ] || fail "$library exports more than its interface: $others"
    printf '%s\n' "$exported" | grep -q '^lzwcompress::decoder::decompress(' ||
        fail "$library does not export the C++ interface"
    for program in compress compress12; do
        if readelf -d "$prefix/bin/$program" | grep -q 'NEEDED.*liblzwcompress'; then
            fail "$program links the shared library"
        fi
    done
    # The examples find the library where it was installed.
    LD_LIBRARY_PATH="$prefix/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    export LD_LIBRARY_PATH
fi

examples="$source_dir/examples"
# Builds the examples into $programs/WAY.
build_examples() {
    way=$1
    programs="$work/programs/$way"
    if [ "$way" = cmake ]; then
        # As examples/CMakeLists.txt says.
        logged cmake -S "$examples" -B "$programs" -DCMAKE_PREFIX_PATH="$prefix" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
            -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
        logged cmake --build "$programs"
    else
        # The C program with the plain C compiler, which does not know the C++ run-time on its
        # own.
        package=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs lzwcompress) ||
            fail "pkg-config does not find lzwcompress"
        [ "$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --modversion lzwcompress)" = "$version" ] ||
            fail "pkg-config gives another version than $version"
        mkdir -p "$programs"
        # shellcheck disable=SC2086 # the flags are words
        logged "$cc" $flags -o "$programs/lzw_restore" "$examples/lzw_restore.c" $package
        # shellcheck disable=SC2086
        logged "$cxx" $flags -std=c++20 -o "$programs/lzw_compress" "$examples/lzw_compress.cpp" \
            $package
    fi
    if [ "$kind" = shared ]; then
        for example in lzw_restore lzw_compress; do
            readelf -d "$programs/$example" | grep -q "NEEDED.*\[liblzwcompress.so.$major\]" ||
                fail "$example ($way) does not link liblzwcompress.so.$major"
        done
    fi
}

# Inputs: none, one byte, and text and binary data long enough for table resets.
cd "$work"
: >empty
printf 'x' >one
awk 'BEGIN { srand(5); for (i = 0; i < 12000; i++) printf "line %d: %d apples and %d pears\n", i, int(rand() * 100), i % 7 }' >text
LC_ALL=C awk 'BEGIN { srand(9); for (i = 0; i < 150000; i++) printf "%c", int(rand() * 256) }' >binary
cat text binary text >mixed

# The examples of one way against the installed program.
check_examples() {
    programs="$work/programs/$1"
    compress="$prefix/bin/compress"
    for input in empty one text mixed; do
        "$programs/lzw_compress" <"$input" >"$input.Z" || fail "lzw_compress <$input: status $?"
        status=0
        "$compress" -i <"$input" >"$input.program.Z" || status=$?
        [ "$status" -le 2 ] || fail "compress -i <$input: status $status"
        cmp -s "$input.Z" "$input.program.Z" ||
            fail "lzw_compress <$input ($1): not the stream of compress -i"
        "$programs/lzw_restore" "$input.Z" >"$input.out" || fail "lzw_restore $input.Z: status $?"
        cmp -s "$input.out" "$input" || fail "lzw_restore $input.Z ($1): not the input"
    done

    # The C example's errors: a message with the status text, and a failing status.
    # 9-bit codes 97, 258, 97, 258: entry 258 becomes its own prefix.
    printf '\037\235\211\141\004\206\021\010' >damaged.Z
    for case in "text:not in compressed format" "damaged.Z:corrupt input at byte" "missing.Z:missing.Z"; do
        file=${case%%:*}
        message=${case#*:}
        status=0
        "$programs/lzw_restore" "$file" >error.out 2>error.err || status=$?
        [ "$status" -ne 0 ] || fail "lzw_restore $file ($1): status 0"
        grep -q "$message" error.err || fail "lzw_restore $file ($1) printed: $(cat error.err)"
    done
}

build_examples cmake
check_examples cmake
if ! command -v pkg-config >/dev/null 2>&1; then
    echo "SKIP: pkg-config is not installed; the $kind library through CMake passed"
    exit 77
fi
build_examples pkg-config
check_examples pkg-config
echo "library package test ($kind) passed"
