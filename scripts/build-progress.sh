#!/usr/bin/env bash
# Reads Ninja's output and prints one line at every tenth of the build, so that a long build
# is neither silent nor a screenful of compiler lines.
#   ... | build-progress.sh WHO
who=$1
awk -F'[][/]' -v who="$who" '
  /^\[[0-9]+\/[0-9]+\]/ {
    tenth = int($2 * 10 / $3)
    if (tenth > last) { last = tenth; printf "%s: built %d of %d steps\n", who, $2, $3; fflush() }
  }
  /^ninja: no work to do/ { printf "%s: the build is up to date\n", who }'
