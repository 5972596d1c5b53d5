#!/bin/sh
# The assembler on a source of a million lines, next to a plain program that
# only reads the source twice byte by byte and writes a file of the list
# file's size (bench/plain_io.cpp, through the C++ stream buffers, and for
# comparison through stdio). Prints the times, their ratios and the
# assembler's peak memory, and fails when the assembler takes more than twice
# the wall time of the stream-buffer program or 4 MiB or more.
#
# usage: [RUNS=n] bench/perf.sh [BUILD_DIR [LINES]]
# BUILD_DIR is a build configured with -DORVIK_BENCH=ON (default: build); each
# program runs RUNS times (default 7) and its best run counts.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
lines=${2:-1000000}
runs=${RUNS:-7}
orvik=$build/orvik
plain=$build/bench/plain_io
runstat=$build/bench/runstat
for p in "$orvik" "$plain" "$runstat"; do
  [ -x "$p" ] || { echo "perf.sh: $p is missing (configure with -DORVIK_BENCH=ON and build)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The source: constants first, then blocks of 500 lines, each opened by an
# ordinary label with @ set into the 15-bit address space, holding every
# instruction, data directives, comments, blank lines and a local label that
# the block refers to before it is defined.
awk -v lines="$lines" 'BEGIN {
  print "; generated: a million-line mix of instructions, labels and data"
  print "width   == 16"
  print "mask    == $7fff"
  print "base    == $0100"
  n = 4
  block = 0
  while (n < lines) {
    b = "blk" block
    printf "@ = $%x\n", (block % 12) * 2048; n++
    for (i = 0; i < 500 && n < lines; i++) {
      k = i % 25
      if (i == 0)       printf "%s:\tadd base,width,%d\t; block %d\n", b, i, block
      else if (i == 480) printf "_next:\tnor %s,_next,mask&%d\n", b, i
      else if (k == 1)  printf "\tnadd %d,%d,%d\n", i, i + 1, i + 2
      else if (k == 2)  printf "\tand %s,_next,$%x\n", b, i * 3
      else if (k == 3)  printf "; %s: step %d of the loop, counted in words\n", b, i
      else if (k == 4)  printf "\tnand (%s+%d),base,width*2\n", b, i
      else if (k == 5)  printf "\tor $%x,$%x,%%1010\n", i, i * 2
      else if (k == 6)  printf "\tbr %s\n", b
      else if (k == 7)  printf "\tdc.w $%x,%d,width\n", i * 5, i
      else if (k == 8)  printf "\n"
      else if (k == 9)  printf "\tbne _next\t\t; forward\n"
      else if (k == 10) printf "\tdc.b \"orvik\",%d\n", i % 200
      else if (k == 11) printf "\tbcc %s+%d\n", b, i
      else if (k == 12) printf "\tdc.l $%x\n", i * 65537
      else if (k == 13) printf "\tADD 1,2,3\n"
      else if (k == 14) printf "\tnor mask-%d,base,0\n", i
      else              printf "\tadd %d,%s,_next\n", i, b
      n++
    }
    block++
  }
}' > "$work/prog.mac"
: > "$work/mem.org"
printf 'prog\n' > "$work/name"
bytes=$(wc -c < "$work/prog.mac")

# One run of a program in the work directory:
# "<wall seconds> <max RSS KiB> <exit status> <CPU seconds>".
one_run() { (cd "$work" && "$runstat" "$@"); }
# The better (quicker) of two such lines; the first may be empty.
better() { printf '%s\n%s\n' "$1" "$2" | awk 'NF == 4' | sort -n | head -1; }

# The best of a few runs of each program. The three take turns, so that a
# spell of load on a shared machine slows all of them rather than one.
plain_stat="" stdio_stat="" orvik_stat=""
i=0
while [ $i -lt $runs ]; do
  plain_stat=$(better "$plain_stat" "$(one_run /dev/null "$plain" prog.mac plain.lst)")
  stdio_stat=$(better "$stdio_stat" "$(one_run /dev/null "$plain" --stdio prog.mac stdio.lst)")
  orvik_stat=$(better "$orvik_stat" "$(one_run "$work/name" "$orvik")")
  i=$((i + 1))
done
( cd "$work" && "$orvik" < name ) | tail -1 | sed 's/^/assembler: /'
[ -s "$work/prog.lst" ] || { echo "perf.sh: the assembler wrote no list file" >&2; exit 1; }

echo "$plain_stat $stdio_stat $orvik_stat" | awk -v lines="$lines" -v bytes="$bytes" \
  -v lst="$(wc -c < "$work/prog.lst")" -v plst="$(wc -c < "$work/plain.lst")" '{
  ratio = $9 / $1
  rss = $10 / 1024
  printf "source:    %d lines, %d bytes\n", lines, bytes
  printf "plain_io:  %.3f s wall, %.3f s CPU (stream buffers; wrote %d bytes)\n", $1, $4, plst
  printf "           %.3f s wall, %.3f s CPU (--stdio: getc and putc)\n", $5, $8
  printf "orvik:     %.3f s wall, %.3f s CPU (list file %d bytes), max RSS %.2f MiB\n", $9, $12, lst, rss
  printf "ratio:     %.2f to the stream buffers (limit 2.00), %.2f to stdio\n", ratio, $9 / $5
  printf "memory:    %.2f MiB (limit 4.00)\n", rss
  if (ratio > 2 || rss >= 4) { print "perf.sh: a target is missed"; exit 1 }
}'
