#!/bin/sh
# The codec library's folder includes nothing from the rest of the project: each quoted include
# names a file of the folder itself, and no angle-bracket include names a file elsewhere in the
# project's sources (those are the standard library's and the system's).
#
# Usage: self_contained_test.sh SOURCE_DIR LIBRARY_FOLDER   (e.g. src lzw)
set -eu

source_dir=$(cd "$1" && pwd -P)
library="$source_dir/$2"
[ -d "$library" ] || { echo "FAIL: no folder $library" >&2; exit 1; }

faults=$(mktemp)
trap 'rm -f "$faults"' EXIT
checked=0
for file in $(find "$library" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort); do
    checked=$((checked + 1))
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\(["<][^">]*[">]\).*/\1/p' "$file" |
        while IFS= read -r include; do
            name=${include#?}
            name=${name%?}
            case $include in
            \"*)
                found=
                for dir in "$(dirname "$file")" "$library" "$library/include"; do
                    if [ -f "$dir/$name" ]; then
                        found=$(cd "$(dirname "$dir/$name")" && pwd -P)/$(basename "$name")
                        break
                    fi
                done
                case $found in
                "$library"/*) ;;
                '') echo "$file: $include is no file of $library" ;;
                *) echo "$file: $include is $found, outside $library" ;;
                esac
                ;;
            *)
                elsewhere=$(cd "$source_dir" && find . -path "./$2" -prune -o -type f -path "*/$name" -print)
                [ -z "$elsewhere" ] || echo "$file: $include names $elsewhere"
                ;;
            esac
        done >>"$faults"
done
[ "$checked" -gt 0 ] || { echo "FAIL: no sources in $library" >&2; exit 1; }
if [ -s "$faults" ]; then
    echo "FAIL: includes from outside the library:" >&2
    cat "$faults" >&2
    exit 1
fi
echo "$checked files of $library include nothing from outside it"
