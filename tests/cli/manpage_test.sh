#!/usr/bin/env bash
# The manual page is clean for both formatters: no warning from
# `groff -man -ww -z` and none from `mandoc -Tlint`.
#
# usage: manpage_test.sh PAGE
# Exit status 77 (skipped) when a formatter is missing, unless CI is set:
# then a missing one fails the test.
set -euo pipefail
page=$1

for tool in groff mandoc; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    if [ -n "${CI:-}" ]; then
      echo "FAIL: $tool is not installed (CI is set, so this is no skip)"
      exit 1
    fi
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

status=0
out=$(groff -man -ww -z "$page" 2>&1) || status=1
if [ -n "$out" ] || [ $status -ne 0 ]; then
  echo "FAIL: groff -man -ww -z:"
  echo "$out"
  exit 1
fi
out=$(mandoc -Tlint "$page" 2>&1) || status=1
if [ -n "$out" ] || [ $status -ne 0 ]; then
  echo "FAIL: mandoc -Tlint:"
  echo "$out"
  exit 1
fi
echo "ok: groff and mandoc find nothing to warn about"
