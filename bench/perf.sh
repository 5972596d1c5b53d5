#!/bin/sh
# The assembler's speed on generated kinds of source, next to a plain program
# that only reads the source twice and writes files of the sizes the
# assembler writes (bench/plain_io.cpp). Builds what it needs, generates each
# source (bench/workload.cpp), runs the two programs in turns and prints, per
# kind and size, the median times, the median of the ratios of the runs taken
# in pairs with the lowest and highest of them, the assembler's lines per
# second and its peak memory. Fails when a ratio is above 1.5 or the memory
# reaches 4 MiB.
#
# usage: bench/perf.sh [--instructions]
#   --instructions  also counts the instructions per source line of both
#                   programs under callgrind (slow; the counts do not vary
#                   from run to run as times do)
# environment:
#   RUNS=n        runs of each program per source (default 7, at least 5)
#   SIZES="..."   source lengths in lines (default "100000 1000000")
#   SET=forward   the sources that refer forward from their first lines, as
#                 real programs do: data labels instructions expressions
#                 program (the default)
#   SET=back      the same without a name used above its definition:
#                 data-back labels-back instructions-back expressions-back
#   KINDS="..."   kinds of source (instead of a set's)
#   BUILD=dir     the build directory (default build-bench, configured here)
#   ORVIK=path    the assembler to time (default: the one built here)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
count=no
case "${1:-}" in
  --instructions) count=yes ;;
  "") ;;
  *) echo "usage: bench/perf.sh [--instructions]" >&2; exit 2 ;;
esac
runs=${RUNS:-7}
[ "$runs" -ge 5 ] || { echo "perf.sh: RUNS must be 5 or more" >&2; exit 2; }
sizes=${SIZES:-100000 1000000}
case "${SET:-forward}" in
  forward) set_kinds="data labels instructions expressions program" ;;
  back) set_kinds="data-back labels-back instructions-back expressions-back" ;;
  *) echo "perf.sh: SET must be forward or back" >&2; exit 2 ;;
esac
kinds=${KINDS:-$set_kinds}
build=${BUILD:-$root/build-bench}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVIK_BENCH=ON >/dev/null
cmake --build "$build" -j 4 --target orvik workload plain_io runstat >/dev/null
orvik=${ORVIK:-$build/orvik}
orvik=$(cd "$(dirname "$orvik")" && pwd)/$(basename "$orvik")
workload=$build/bench/workload
plain=$build/bench/plain_io
runstat=$build/bench/runstat

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/mem.org" "$work/mem.org"
printf 'prog\n' > "$work/name"

# One run in the work directory: "<wall seconds> <max RSS KiB> <exit status>
# <CPU seconds>".
one_run() { (cd "$work" && "$runstat" "$@"); }
size_of() { wc -c < "$work/$1" | tr -d ' '; }
# The median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Instructions that one run executes, counted by callgrind.
instructions() {
  (cd "$work" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null) |
    awk '/Collected :/ { print $NF }'
}

echo "runs: $runs of each program per source, taking turns; medians, and the ratios of the pairs"
printf '%-17s %8s %9s %9s %6s %11s %10s %9s' kind lines "plain s" "orvik s" ratio "pairs" "lines/s" "max RSS"
[ $count = yes ] && printf ' %12s %12s' "plain I/line" "orvik I/line"
printf '\n'

failed=0
for lines in $sizes; do
  for kind in $kinds; do
    status=0
    "$workload" "$kind" "$lines" > "$work/prog.mac" 2> "$work/workload.err" || status=$?
    if [ $status -eq 3 ]; then
      # A program longer than its names fit the symbol table.
      printf '%-17s %8d  skipped: %s\n' "$kind" "$lines" "$(sed 's/^workload: //' "$work/workload.err")"
      continue
    fi
    [ $status -eq 0 ] || { cat "$work/workload.err" >&2; exit 1; }
    # A first run tells the sizes of the assembler's files, and that the
    # source assembles.
    end=$(cd "$work" && "$orvik" < name | tail -1)
    case "$end" in
      "0 : Normales Ende"*) ;;
      *) echo "perf.sh: $kind, $lines lines: the assembler ended with: $end" >&2; exit 1 ;;
    esac
    lst=$(size_of prog.lst)
    bin=$(size_of prog.bin)
    other=$(( $(size_of mem.mem) + $(size_of mem.sch) ))
    set -- "$plain" prog.mac plain.lst "$lst" plain.bin "$bin" plain.other "$other"

    : > "$work/plain.t"
    : > "$work/orvik.t"
    i=0
    while [ $i -lt "$runs" ]; do
      one_run /dev/null "$@" >> "$work/plain.t"
      one_run "$work/name" "$orvik" >> "$work/orvik.t"
      i=$((i + 1))
    done
    awk '$3 != 0 { exit 1 }' "$work/plain.t" || { echo "perf.sh: the plain program failed" >&2; exit 1; }
    [ "$(size_of plain.lst)" -ge "$lst" ] || { echo "perf.sh: the plain list file is short" >&2; exit 1; }
    t_plain=$(cut -d' ' -f1 "$work/plain.t" | median)
    t_orvik=$(cut -d' ' -f1 "$work/orvik.t" | median)
    rss=$(cut -d' ' -f2 "$work/orvik.t" | sort -n | tail -1)
    # The ratio of each run of the assembler to the plain program's run
    # just before it: their median, lowest and highest.
    paste -d' ' "$work/plain.t" "$work/orvik.t" | awk '{ print $5 / $1 }' > "$work/pairs.t"
    ratio=$(median < "$work/pairs.t")
    low=$(sort -n "$work/pairs.t" | head -1)
    high=$(sort -n "$work/pairs.t" | tail -1)

    line=$(awk -v k="$kind" -v n="$lines" -v p="$t_plain" -v o="$t_orvik" -v q="$ratio" \
               -v lo="$low" -v hi="$high" -v r="$rss" 'BEGIN {
      printf "%-17s %8d %9.3f %9.3f %6.2f %5.2f-%5.2f %9.2fM %5.2f MiB", k, n, p, o, q, lo, hi, n / o / 1e6, r / 1024
    }')
    if [ $count = yes ]; then
      ip=$(instructions "$@")
      io=$(instructions "$orvik" < "$work/name")
      line="$line$(awk -v n="$lines" -v p="$ip" -v o="$io" 'BEGIN { printf " %12.0f %12.0f", p / n, o / n }')"
    fi
    verdict=$(awk -v q="$ratio" -v r="$rss" 'BEGIN {
      if (q > 1.5) printf "  ratio above 1.5"
      if (r >= 4096) printf "  memory 4 MiB or more"
    }')
    echo "$line$verdict"
    [ -z "$verdict" ] || failed=1
  done
done
rm -f "$work"/prog.* "$work"/plain.*
if [ $failed -ne 0 ]; then
  echo "perf.sh: a target is missed"
  exit 1
fi
echo "perf.sh: every ratio at most 1.50, memory below 4 MiB"
