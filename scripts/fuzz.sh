#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build briefly, two at a time, each starting from its seed
# corpus in tests/fuzz/corpus/. New inputs and crash files stay in the build folder.
#
#   scripts/fuzz.sh BUILD_FOLDER [SECONDS_EACH=30]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$1"
SECONDS_EACH="${2:-30}"
SEEDS="$PWD/tests/fuzz/corpus"
# The targets write their files into scratch folders; in memory when the machine has such a folder.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

run_one() {
  local name="$1" work="$BUILD/fuzz/$1"
  mkdir -p "$work/corpus" "$work/crashes"
  # The seeds are read, never written: found inputs go to the work corpus first named.
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$BUILD/$name" \
      -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/crashes/" "$work/corpus" "$SEEDS/$name" >"$work/log" 2>&1; then
    echo "$name: $(grep -o 'cov: [0-9]*' "$work/log" | tail -1), $(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log" | grep -o '[0-9]*$') runs"
  else
    echo "$name FAILED; its log:"
    tail -40 "$work/log"
    return 1
  fi
}

targets=()
for source in tests/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for name in "${targets[@]:i:2}"; do
    run_one "$name" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
done
exit "$failed"
