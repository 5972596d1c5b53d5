#!/bin/sh
# The assembler's speed on four kinds of source, next to a plain program that
# only reads the source twice and writes files of the sizes the assembler
# writes (bench/plain_io.cpp). Builds what it needs, generates each source
# (bench/workload.cpp), runs the two programs in turns and prints, per kind
# and size, the median times, their ratio, the assembler's lines per second
# and its peak memory. Fails when a ratio is above 1.5 or the memory reaches
# 4 MiB.
#
# usage: bench/perf.sh [--instructions]
#   --instructions  also counts the instructions per source line of both
#                   programs under callgrind (slow; the counts do not vary
#                   from run to run as times do)
# environment:
#   RUNS=n        runs of each program per source (default 7, at least 5)
#   SIZES="..."   source lengths in lines (default "100000 1000000")
#   KINDS="..."   kinds of source (default "data labels instructions expressions")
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
kinds=${KINDS:-data labels instructions expressions}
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

echo "runs: $runs of each program per source, taking turns; medians"
printf '%-13s %8s %9s %9s %6s %10s %9s' kind lines "plain s" "orvik s" ratio "lines/s" "max RSS"
[ $count = yes ] && printf ' %12s %12s' "plain I/line" "orvik I/line"
printf '\n'

failed=0
for lines in $sizes; do
  for kind in $kinds; do
    "$workload" "$kind" "$lines" > "$work/prog.mac"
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

    line=$(awk -v k="$kind" -v n="$lines" -v p="$t_plain" -v o="$t_orvik" -v r="$rss" 'BEGIN {
      printf "%-13s %8d %9.3f %9.3f %6.2f %9.2fM %5.2f MiB", k, n, p, o, o / p, n / o / 1e6, r / 1024
    }')
    if [ $count = yes ]; then
      ip=$(instructions "$@")
      io=$(instructions "$orvik" < "$work/name")
      line="$line$(awk -v n="$lines" -v p="$ip" -v o="$io" 'BEGIN { printf " %12.0f %12.0f", p / n, o / n }')"
    fi
    verdict=$(awk -v p="$t_plain" -v o="$t_orvik" -v r="$rss" 'BEGIN {
      if (o / p > 1.5) printf "  ratio above 1.5"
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
