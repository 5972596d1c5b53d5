#!/usr/bin/env bash
# Assembles a program in command-line mode with its mem.org template, then
# lets a real HDL tool read what the assembler wrote:
#   verilog  Icarus Verilog loads mem.mem with $readmemh (mem_tb.v) and
#            compares it with the BIN file;
#   vhdl     GHDL analyses and elaborates the filled mem.sch with ram_tb.vhd,
#            which reads every word back through the block RAMs and compares
#            it with mem.mem.
#
# usage: hdl_test.sh verilog|vhdl ORVIK PROGRAM TEMPLATE WORDS BLOCKS
#   WORDS   the number of words the program must have
#   BLOCKS  the number of 256-word blocks the template fills
# Exit status 77 (skipped) when the tool is missing, unless CI is set: then
# a missing tool fails the test.
set -euo pipefail

kind=$1 orvik=$2 program=$3 template=$4 words=$5 blocks=$6
here=$(cd "$(dirname "$0")" && pwd)

need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      if [ -n "${CI:-}" ]; then
        echo "FAIL: $tool is not installed (CI is set, so this is no skip)"
        exit 1
      fi
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
}

fail() {
  echo "FAIL: $*"
  exit 1
}

case $kind in
  verilog) need iverilog vvp ;;
  vhdl) need ghdl ;;
  *) fail "unknown kind '$kind'" ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/prog.mac"
cp "$template" "$work/mem.org"
cd "$work"

"$orvik" prog.mac >assembler.out || { cat assembler.out; fail "the assembler failed"; }
tail -c 200 assembler.out | grep -q "0 : Normales Ende" || fail "no normal end"

case $kind in
  verilog)
    iverilog -g2012 -o mem_tb.vvp "$here/mem_tb.v"
    vvp -n mem_tb.vvp +bin=prog.bin +mem=mem.mem | tee vvp.out
    grep -qx "words $words" vvp.out || fail "expected $words words"
    grep -q FAIL vvp.out && fail "mem.mem differs from the BIN file"
    grep -qx PASS vvp.out || fail "the testbench did not finish"
    ;;
  vhdl)
    ghdl -a --std=08 mem.sch
    ghdl -a --std=08 "$here/ram_tb.vhd"
    ghdl -e --std=08 ram_tb
    ghdl -r --std=08 ram_tb "-gBLOCKS=$blocks" -gMEM_FILE=mem.mem | tee ghdl.out
    grep -q "(report note): words $words\$" ghdl.out || fail "expected $words words"
    grep -q "(report note): PASS\$" ghdl.out || fail "the testbench did not finish"
    ;;
esac
echo "PASS: $kind"
