#!/bin/bash
# Every program as a command-line program: --help and --version alone answer on standard output
# with status 0; anything else they do not take is refused on standard error with the usage; the
# application without a display says so and ends with status 1, not Qt's abort.
#   check-command-line.sh TAVRIN LAUNCHER OPENER TAVRIN-SIM TAVRIN-RECORD VERSION
set -uo pipefail
tavrin=$1 launcher=$2 opener=$3 sim=$4 record=$5 version=$6
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# expect STATUS STDOUT-PATTERN STDERR-PATTERN COMMAND...: the patterns are grep -E ones, "" none.
expect() {
  local status=$1 stdout=$2 stderr=$3
  shift 3
  "$@" >"$out" 2>"$err"
  local actual=$?
  local problem=""
  [ "$actual" -eq "$status" ] || problem="status $actual, not $status"
  if [ -n "$stdout" ]; then grep -Eq -- "$stdout" "$out" || problem="$problem; stdout lacks /$stdout/"; fi
  if [ -n "$stderr" ]; then grep -Eq -- "$stderr" "$err" || problem="$problem; stderr lacks /$stderr/"; fi
  if [ -z "$stdout" ] && [ -s "$out" ]; then problem="$problem; stdout not empty"; fi
  if [ -n "$problem" ]; then
    echo "FAIL: $(basename "$1") ${*:2}: ${problem#; }" >&2
    sed 's/^/  stderr: /' "$err" | head -5 >&2
    failures=$((failures + 1))
  fi
}

for program in "$tavrin" "$launcher" "$opener" "$sim" "$record"; do
  name=$(basename "$program")
  [ "$name" = Tavrin ] && name=tavrin
  expect 0 "^$name $version\$" "" "$program" --version
  expect 0 "^usage: $name " "" "$program" --help
  expect 0 "^usage: $name " "" "$program" -h
  expect "$([ "$name" = tavrin-sim ] && echo 1 || echo 2)" "" "^($name: )?.*--version|^usage: $name " \
    "$program" --version extra
  expect "$([ "$name" = tavrin-sim ] && echo 1 || echo 2)" "" "^$name: unknown (argument|option) '?--bogus" \
    "$program" --bogus
done

# A recording that cannot be read is named with its line, in the recorder's words.
recording=$(mktemp --suffix=.evemu)
printf '# evemu\nnonsense\n' >"$recording"
expect 1 "" "^tavrin-record: $recording:2: " "$record" "$recording"
: >"$recording"
expect 1 "" "^tavrin-record: $recording: not an evemu recording" "$record" "$recording"
rm -f "$recording"

# The application: without a display, or with one that does not answer.
expect 1 "" "^tavrin: no display to show its interface on" \
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tavrin"
runtime=$(mktemp -d)
expect 1 "" "^tavrin: cannot show its interface: .*display" \
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:9999 XDG_RUNTIME_DIR="$runtime" "$tavrin"
rm -rf "$runtime"

[ "$failures" -eq 0 ] || exit 1
echo "every program answers --help and --version and refuses what it does not take"
