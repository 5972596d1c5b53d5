#!/usr/bin/env bash
# The assembler's verdict on words as statement names, for the drift check:
# for each word of WORDS (one a line) prints "WORD SITE", the site of the
# message that a source of the one line TAB WORD ends with (0: success).
#
# usage: verdicts.sh ORVIK WORDS
set -euo pipefail
orvik=$1 words=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/mem.org"
cd "$work"
while IFS= read -r word; do
  [ -n "$word" ] || continue
  printf '\t%s\n' "$word" >w.mac
  if "$orvik" w.mac >/dev/null 2>err; then
    echo "$word 0"
  else
    site=$(sed -n 's/.*\[\([0-9]*\)\]$/\1/p' err)
    echo "$word ${site:-none}"
  fi
done <"$words"
