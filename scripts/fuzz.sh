#!/bin/sh
# Runs every fuzz target of a fuzz build for a bounded time, a few at once, each in one process.
#   scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGETS_AT_ONCE] [TARGET...]
# New inputs go to BUILD_DIR/fuzz-corpus/NAME (the repository's seeds are only read), faults to
# BUILD_DIR/fuzz-artifacts/NAME, each target's log to BUILD_DIR/fuzz-logs/NAME.log. Exits
# non-zero when any target found a fault; the last status line of each log gives its figures.
set -u
build=${1:?usage: scripts/fuzz.sh BUILD_DIR [SECONDS] [JOBS] [TARGET...]}
seconds=${2:-60}
jobs=${3:-2}
shift $(( $# < 3 ? $# : 3 ))
dir=$build/fuzz
if [ $# -eq 0 ]; then
  set -- $(ls "$dir" | sed -n 's/\.seeds$//p')
fi

run_one() {
  name=$1
  corpus=$build/fuzz-corpus/$name
  artifacts=$build/fuzz-artifacts/$name/
  log=$build/fuzz-logs/$name.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  dict=""
  [ -f "$dir/$name.dictpath" ] && dict="-dict=$(cat "$dir/$name.dictpath")"
  # shellcheck disable=SC2046
  "$dir/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
    -print_final_stats=1 -artifact_prefix="$artifacts" $dict \
    "$corpus" $(cat "$dir/$name.seeds") >"$log" 2>&1
  status=$?
  figures=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  echo "fuzz_$name: exit $status; $figures"
  return $status
}

failed=0
running=""
for name in "$@"; do
  run_one "$name" &
  running="$running $!"
  set -- $running
  if [ $# -ge "$jobs" ]; then
    # The oldest run ends first: every run is given the same time.
    wait "$1" || failed=1
    shift
    running="$*"
  fi
done
for pid in $running; do
  wait "$pid" || failed=1
done
exit $failed
