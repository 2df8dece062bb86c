#!/usr/bin/env bash
# Pins the bytes that both programs write: the SHA-256 and exit status of each output of a fixed
# list of runs, compared with tests/streams/expected_hashes.txt. The list was recorded with the
# first version of the engine, so a faster engine must write the very same streams.
#
# Usage: stream_hashes_test.sh GROUP COMPRESS COMPRESS12 [CORPUS_DIR]
#
#   GROUP generated  seeded inputs from bench/make_corpora.py --stand-ins and pieces of them:
#                    filter runs in several modes, named-file runs with -c at the sizes where
#                    the hash size changes, restores; needs nothing outside the repository
#   GROUP corpus     the three 64 MiB benchmark corpora, made by bench/make_corpora.py from
#                    seeded stand-ins, as the benchmark makes them without the shared corpus;
#                    and from CORPUS_DIR (default ../shared/corpus of the repository) as well
#                    where that is present
#
# STREAM_HASHES_UPDATE=1 writes the group's lines of the expected file instead of checking them
# (only for new cases: the lines of existing cases must never change). STREAM_HASHES_JOBS sets
# how many runs go at the same time (default 4).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
expected_file=$here/expected_hashes.txt
make_corpora=$repo/bench/make_corpora.py

[ $# -ge 3 ] || { echo "usage: $0 generated|corpus COMPRESS COMPRESS12 [CORPUS_DIR]" >&2; exit 2; }
group=$1
compress16=$2
compress12=$3
corpus_dir=${4:-$repo/../shared/corpus}
jobs=${STREAM_HASHES_JOBS:-4}

for program in "$compress16" "$compress12"; do
    [ -x "$program" ] || { echo "FAIL: $program is not an executable" >&2; exit 1; }
done
# Absolute, since the named-file runs start in the directory of their input.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
compress16=$(absolute "$compress16")
compress12=$(absolute "$compress12")
command -v sha256sum >/dev/null || { echo "SKIP: sha256sum is not installed"; exit 77; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/stream_hashes.XXXXXX")
trap 'rm -rf "$work"' EXIT
inputs=$work/inputs
mkdir -p "$inputs" "$work/out"

# ---------------------------------------------------------------------------------------------
# The cases. Each is "INPUT|HOW|COMMAND|RESTORE": HOW is "<" (the input on standard input) or
# "FILE" (the input named on the command line, which then holds -c); RESTORE, when given, is a
# second command that the first one's output is piped into, and whose output is hashed.

cases=()
add() { cases+=("$1|$2|$3|${4:-}"); }

# The filter modes of both programs, with restores of the image-mode streams.
add_filter_modes() {
    local input=$1
    add "$input" "<" "compress"
    add "$input" "<" "compress -i"
    add "$input" "<" "compress -C -i"
    add "$input" "<" "compress -b12 -i"
    add "$input" "<" "compress12"
    add "$input" "<" "compress12 -i"
    add "$input" "<" "compress -i" "compress -d -i"
    add "$input" "<" "compress12 -i" "compress12 -d -i"
}

case $group in
generated)
    python3 "$make_corpora" --stand-ins "$inputs" >/dev/null
    stand_ins=(gen_prose_dos.txt gen_prose_unix.txt gen_random.bin gen_records)
    cat "${stand_ins[@]/#/$inputs/}" > "$inputs/joined"
    cat "$inputs/joined" "$inputs/joined" > "$inputs/joined_twice"
    for input in "${stand_ins[@]}" joined; do
        add_filter_modes "$input"
        add "$input" "<" "compress -b9 -i"
        add "$input" "<" "compress12 -C -i"
    done
    add joined_twice "<" "compress -i"
    add joined_twice "<" "compress -b12 -i"
    add joined_twice "<" "compress -b14 -i" "compress -d -i"
    add joined_twice "<" "compress12 -b10 -i" "compress12 -d -i"
    # Text mode both ways: carriage returns dropped, the input cut at Ctrl-Z, line feeds
    # restored as carriage return and line feed.
    add gen_prose_dos.txt "<" "compress" "compress -d"
    add gen_prose_unix.txt "<" "compress" "compress -d"
    add joined "<" "compress12" "compress12 -d"
    # No header.
    add joined "<" "compress -n -i"
    add joined "<" "compress -n -i" "compress -n -d -i"
    add joined "<" "compress12 -n -C -i" "compress12 -n -C -d -i"
    # The 16-bit build restores the 12-bit build's streams.
    add joined "<" "compress12 -i" "compress -d -i"
    # Named files, whose size chooses the hash size, around each size at which it changes.
    for size in 0 1 2 100 4095 4096 8191 8192 16383 16384 32767 32768 46999 47000 100000; do
        head -c "$size" "$inputs/gen_prose_unix.txt" > "$inputs/prose_$size"
        add "prose_$size" FILE "compress -c -i"
    done
    for size in 4095 16384 46999 47000; do
        head -c "$size" "$inputs/gen_records" > "$inputs/records_$size"
        add "records_$size" FILE "compress -c -i"
        add "records_$size" FILE "compress12 -c -i"
        add "records_$size" FILE "compress -c -C -i"
    done
    head -c 30000 "$inputs/gen_prose_dos.txt" > "$inputs/prose_dos_30000"
    add prose_dos_30000 FILE "compress -c"
    add gen_prose_dos.txt FILE "compress -c"
    add joined FILE "compress -c -i"
    add joined FILE "compress12 -c -i"
    ;;
corpus)
    # The stand-ins come from a source folder that does not exist.
    python3 "$make_corpora" "$inputs/stand-ins" --source "$work/no-corpus" \
        >/dev/null 2>"$work/make_corpora.err" || { cat "$work/make_corpora.err" >&2; exit 1; }
    for input in mix text maps; do mv "$inputs/stand-ins/$input" "$inputs/stand-in-$input"; done
    add_corpus_runs() {
        for input in "$1mix" "$1text" "$1maps"; do add_filter_modes "$input"; done
        add "$1text" "<" "compress" "compress -d"
    }
    add_corpus_runs stand-in-
    if [ -d "$corpus_dir" ]; then
        python3 "$make_corpora" "$inputs" --source "$corpus_dir" --require-source \
            >/dev/null 2>"$work/make_corpora.err" || { cat "$work/make_corpora.err" >&2; exit 1; }
        add_corpus_runs ""
    else
        echo "note: $corpus_dir is absent; only the stand-in corpora are run"
    fi
    ;;
*)
    echo "usage: $0 generated|corpus COMPRESS COMPRESS12 [CORPUS_DIR]" >&2
    exit 2
    ;;
esac

# ---------------------------------------------------------------------------------------------
# Running them.

program_path() {
    case $1 in
    compress) echo "$compress16" ;;
    compress12) echo "$compress12" ;;
    *) echo "unknown program $1" >&2; return 1 ;;
    esac
}

hash_of() { sha256sum < "$1" | cut -d ' ' -f 1; }

# Writes "SHA-256 STATUS" of case $1 to out/$1; STATUS is the compressing run's exit status, and
# that of the restore after a slash.
run_case() {
    local index=$1 input how command restore program arguments path status rstatus=""
    IFS='|' read -r input how command restore <<< "$2"
    read -r program arguments <<< "$command"
    path=$(program_path "$program")
    local out=$work/out/$index.stream
    status=0
    if [ "$how" = FILE ]; then
        # shellcheck disable=SC2086 # the arguments are words on purpose
        (cd "$inputs" && exec "$path" $arguments "$input") > "$out" 2>/dev/null || status=$?
    else
        # shellcheck disable=SC2086
        "$path" $arguments < "$inputs/$input" > "$out" 2>/dev/null || status=$?
    fi
    if [ -n "$restore" ]; then
        read -r program arguments <<< "$restore"
        path=$(program_path "$program")
        rstatus=0
        # shellcheck disable=SC2086
        "$path" $arguments < "$out" > "$out.restored" 2>/dev/null || rstatus=$?
        mv "$out.restored" "$out"
        rstatus=/$rstatus
    fi
    echo "$(hash_of "$out") $status$rstatus" > "$work/out/$index"
    rm -f "$out"
}

label_of() {
    local input how command restore
    IFS='|' read -r input how command restore <<< "$1"
    local text="$group/$input $command"
    if [ "$how" = FILE ]; then text="$text FILE"; else text="$text < FILE"; fi
    [ -z "$restore" ] || text="$text | $restore"
    echo "$text"
}

running=0
for index in "${!cases[@]}"; do
    run_case "$index" "${cases[$index]}" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

actual=$work/actual.txt
failures=0
: > "$actual"
for input in $(printf '%s\n' "${cases[@]}" | cut -d '|' -f 1 | awk '!seen[$0]++'); do
    echo "$(hash_of "$inputs/$input") - $group/$input (the input itself)" >> "$actual"
done
for index in "${!cases[@]}"; do
    read -r digest status < "$work/out/$index"
    echo "$digest $status $(label_of "${cases[$index]}")" >> "$actual"
    # An image-mode restore gives back the input itself.
    IFS='|' read -r input how command restore <<< "${cases[$index]}"
    if [[ -n "$restore" && " $command " == *" -i "* && " $restore " == *" -i "* ]]; then
        if [ "$digest" != "$(hash_of "$inputs/$input")" ]; then
            echo "FAIL: $(label_of "${cases[$index]}") does not give back the input" >&2
            failures=$((failures + 1))
        fi
    fi
done

# The recorded lines of this group's inputs that were run here.
printf '%s\n' "${cases[@]}" | cut -d '|' -f 1 | sort -u > "$work/inputs_run.txt"
recorded_lines() { # KEEP: 1 for the lines of the inputs run, 0 for every other line
    awk -v group="$group/" -v keep="$1" 'NR == FNR { run[$0] = 1; next }
        { input = ""; for (i = 3; i <= NF; ++i) if (index($i, group) == 1) { input = substr($i, length(group) + 1); break } }
        (input != "" && input in run) == (keep == 1)' "$work/inputs_run.txt" "$expected_file"
}

if [ "${STREAM_HASHES_UPDATE:-0}" = 1 ]; then
    {
        recorded_lines 0 2>/dev/null || true
        cat "$actual"
    } > "$work/expected.new"
    mv "$work/expected.new" "$expected_file"
    echo "wrote $(wc -l < "$actual") lines of group $group to $expected_file"
    exit 0
fi

[ -f "$expected_file" ] || { echo "FAIL: $expected_file is missing" >&2; exit 1; }
expected=$work/expected.txt
recorded_lines 1 > "$expected"
if ! diff -u "$expected" "$actual" > "$work/diff.txt"; then
    echo "FAIL: the outputs of these runs differ from the recorded ones" >&2
    echo "(- recorded, + now; fields: SHA-256, exit status, run)" >&2
    grep '^[-+][^-+]' "$work/diff.txt" >&2 || cat "$work/diff.txt" >&2
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "PASS: $(wc -l < "$actual") outputs of group $group as recorded"
