#!/usr/bin/env bash
# Runs every fuzz target of a build directory at the same time for a number of seconds, each on
# a working copy of its seed corpus inside the build directory (nothing is written into the
# source tree), and summarises the results. Exit status 1 when a target found a failure.
#   tests/fuzz/run_fuzzers.sh BUILD_DIR SECONDS
set -uo pipefail

build_dir=${1:?build directory}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)

declare -A max_len=([decoder]=16384 [roundtrip]=8192 [chunking]=8192 [threaded]=16384)
declare -A extra=([decoder]="-dict=$here/decoder.dict" [roundtrip]="" [chunking]=""
  [threaded]="-dict=$here/decoder.dict")

mkdir -p "$build_dir/logs" "$build_dir/artifacts"
pids=()
names=()
for kind in decoder roundtrip chunking threaded; do
  for bits in 16 12; do
    name=${kind}_fuzz_$bits
    binary=$build_dir/$name
    [ -x "$binary" ] || { echo "missing $binary" >&2; exit 1; }
    corpus=$build_dir/corpus/$name
    mkdir -p "$corpus"
    cp "$here/corpus/$kind/"* "$corpus/"
    # Each input's share of the run is scaled by its running time: the few deep inputs, which
    # take a hundred times as long as most, would otherwise take most of it.
    # shellcheck disable=SC2086
    "$binary" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="${max_len[$kind]}" ${extra[$kind]} -entropic_scale_per_exec_time=1 \
      -print_final_stats=1 \
      -artifact_prefix="$build_dir/artifacts/$name-" >"$build_dir/logs/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
done

status=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then result=clean; else result=FAILED; status=1; fi
  log=$build_dir/logs/$name.log
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  execs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  echo "$name: $result, ${execs:-?} runs; last status: ${last:-none}"
  if [ "$result" = FAILED ]; then
    grep -E 'ERROR|runtime error|FUZZ CHECK FAILED|Test unit written|timeout' "$log" | head -n 20
    echo "  full log: $log"
  fi
done
exit $status
