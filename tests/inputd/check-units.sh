#!/bin/bash
# The input service's units as systemd reads them: `systemd-analyze verify` finds nothing, and
# `systemd-analyze security` rates the service's sandbox no worse than a ceiling (1.0, "SAFE";
# what is left is being root, for the owner's access to the device nodes, and those nodes).
#   check-units.sh UNIT_DIR
set -euo pipefail
units=$1
ceiling=1.0
command -v systemd-analyze >/dev/null || { echo "skipped: systemd-analyze is missing"; exit 77; }
# The manual page is the installation's; the build tree's units name it before it is installed.
systemd-analyze verify --man=no "$units/tavrin-inputd.socket" "$units/tavrin-inputd.service"
echo "systemd-analyze verify: tavrin-inputd.socket and tavrin-inputd.service are clean"
report=$(systemd-analyze security --offline=yes --man=no "$units/tavrin-inputd.service" 2>&1)
score=$(echo "$report" | sed -n 's/.*Overall exposure level for tavrin-inputd.service: \([0-9.]*\).*/\1/p')
[ -n "$score" ] || { echo "$report" >&2; echo "FAIL: no exposure level" >&2; exit 1; }
echo "systemd-analyze security: exposure $score (ceiling $ceiling)"
echo "$report" | grep '✗' || true
awk -v score="$score" -v ceiling="$ceiling" 'BEGIN { exit !(score <= ceiling) }' ||
  { echo "FAIL: exposure $score above $ceiling" >&2; exit 1; }
