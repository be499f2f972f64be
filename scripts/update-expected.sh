#!/usr/bin/env bash
# Rewrites the expected output of every trace test (examples/*.jsonl and tests/traces/*.jsonl)
# from the current build. Review the result with `git diff` before committing: the expected
# files are the reviewed account of what the application does.
#   scripts/update-expected.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build/default}
sim=$(cd "$build_dir" && pwd)/TavrinSim/tavrin-sim
for trace in "$root"/examples/*.jsonl "$root"/tests/traces/*.jsonl; do
  case $trace in *.expected.jsonl) continue ;; esac
  # A "# flags: ..." line names the options the trace runs with (default --notifications).
  flags=$(sed -n 's/^# flags: *//p' "$trace" | head -n 1)
  [ -n "$flags" ] || flags=--notifications
  base=${trace%.jsonl}
  # Run from the trace's folder, so that the messages name the file as the trace test runs it.
  # shellcheck disable=SC2086
  (cd "$(dirname "$trace")" && "$sim" $flags "$(basename "$trace")") >"$base.expected.jsonl" \
    2>"$base.expected.stderr"
  [ -s "$base.expected.stderr" ] || rm -f "$base.expected.stderr"
done
