#!/usr/bin/env bash
# Runs every example trace through tavrin-sim and tells what the front application received.
#   scripts/demo.sh BUILD_DIR [-v]     (-v adds the raw records under each account)
set -euo pipefail
build_dir=$1
shift
flags=()
for arg in "$@"; do
  case $arg in
    -v) flags+=(-v) ;;
    *) echo "demo: unknown option $arg" >&2; exit 1 ;;
  esac
done
examples=$(cd "$(dirname "$0")/../examples" && pwd)
count=0
clicked=0
for trace in "$examples"/*.jsonl; do
  case $trace in *.expected.jsonl) continue ;; esac
  # A "# flags: ..." line names the options the trace runs with (default --notifications).
  trace_flags=$(sed -n 's/^# flags: *//p' "$trace" | head -n 1)
  # shellcheck disable=SC2086
  account=$("$build_dir/TavrinSim/tavrin-sim" ${trace_flags:---notifications} "$trace" |
    "$build_dir/examples/tavrin-demo-account" "${flags[@]}" "$trace")
  printf '%s\n\n' "$account"
  count=$((count + 1))
  if grep -q "received .*middle press" <<<"$account"; then clicked=$((clicked + 1)); fi
done
echo "Demo: $count examples ran on the simulated machine; in $clicked of them a middle click reached the front application."
