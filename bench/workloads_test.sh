#!/bin/sh
# Each kind of source of perf.sh, of both sets, at 2,000 lines: it has 2,000
# lines, the same bytes every time it is made, and assembles without a
# message in the dialogue, as perf.sh runs it.
# usage: workloads_test.sh WORKLOAD ORVIK MEM_ORG
set -eu
workload=$1 orvik=$2 org=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$org" "$work/mem.org"
for kind in data labels instructions expressions program \
            data-back labels-back instructions-back expressions-back; do
  "$workload" "$kind" 2000 > "$work/prog.mac"
  lines=$(wc -l < "$work/prog.mac" | tr -d ' ')
  [ "$lines" -eq 2000 ] || { echo "$kind: $lines lines, not 2000"; exit 1; }
  "$workload" "$kind" 2000 | cmp -s - "$work/prog.mac" || { echo "$kind: other bytes the second time"; exit 1; }
  end=$(cd "$work" && printf 'prog\n' | "$orvik" | tail -1)
  case "$end" in
    "0 : Normales Ende in Zeile 2001") echo "$kind: $end" ;;
    *) echo "$kind: $end"; exit 1 ;;
  esac
done
