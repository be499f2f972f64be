#!/bin/sh
# Every input tavrin-record cannot use gives a clear message and a non-zero exit; endless input is
# refused in bounded memory.
# usage: record-bad-input.sh TAVRIN-RECORD DEVICE-SAMPLES-DIR
record=$1
samples=$2
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# expect STATUS MESSAGE-PATTERN ARGS...
expect() {
  status=$1 pattern=$2
  shift 2
  "$record" "$@" >/dev/null 2>"$scratch/err"
  got=$?
  if [ "$got" -ne "$status" ] || ! grep -q -- "$pattern" "$scratch/err"; then
    echo "FAIL: tavrin-record $*: exit $got (want $status), said: $(cat "$scratch/err")"
    failures=$((failures + 1))
  fi
}

expect 1 "binary data, not a recording" /dev/zero
expect 1 "cannot open /dev/input/event99: No such file or directory" /dev/input/event99
expect 1 "cannot read /nonexistent/file: No such file or directory" /nonexistent/file
expect 1 "it is a directory" "$scratch"
expect 2 'unknown gesture setting "bogusKey"' --setting bogusKey "$scratch"
expect 2 "unknown option --bogus" --bogus
expect 2 "no device or recording given"
expect 2 "needs a whole number" --seconds never /dev/input/event0
head -c 100000 /dev/zero | tr '\0' 'E' >"$scratch/long"
expect 1 "longer than 4096 characters" "$scratch/long"
printf '[pad]\nMatchVendor=0x05AC\nSizeUnitsPerMm=-1\n' >"$scratch/devices.conf"
expect 1 "line 3: SizeUnitsPerMm must be a number above 0" --devices "$scratch/devices.conf" "$scratch/long"
if [ -d "$samples" ]; then
  expect 1 'no "N:" line.*--description' "$samples/elantech-ps2/ETPS2 Elantech Touchpad.events"
  expect 1 '"ROCCAT ROCCAT Kone XTD" is not a touch device: it reports no multitouch positions' \
    "$samples/roccat-kone-xtd/ROCCAT ROCCAT Kone XTD.keyboard.evemu"
else
  echo "skipped the device samples: $samples is absent"
fi

# Endless input: the largest resident set stays under 20 MB.
kilobytes=$( { /usr/bin/time -f "%M" "$record" /dev/zero >/dev/null 2>/dev/null; } 2>&1 | tail -1)
if [ "$kilobytes" -ge 20000 ]; then
  echo "FAIL: tavrin-record /dev/zero took $kilobytes KB"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "all bad inputs refused (/dev/zero: $kilobytes KB)"
exit "$failures"
