#!/usr/bin/env bash
# What a corpus reaches: replays every input of the given directories (by
# default fuzz/corpus) through the fuzz checks, in a build with clang's source
# coverage, and prints the sites reached and the coverage of each source file.
#
#   fuzz/coverage.sh [CORPUS_DIR...]
#
# Needs clang, llvm-profdata and llvm-cov; works in build-coverage/. The
# command-line mode is in cli/, outside the core; formats.cpp and the disk
# file layer are not part of the dialogue the checks run, so they show as not
# reached.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- fuzz/corpus

out=build-coverage
mkdir -p "$out"
sources=$(ls src/*.cpp)
# shellcheck disable=SC2086
clang++ -std=c++20 -O1 -fprofile-instr-generate -fcoverage-mapping -Isrc -Ifuzz \
  fuzz/replay.cpp $sources -o "$out/replay"
rm -f "$out"/replay.profraw
LLVM_PROFILE_FILE="$out/replay.profraw" "$out/replay" "$@"
llvm-profdata merge -o "$out/replay.profdata" "$out/replay.profraw"
# shellcheck disable=SC2086
llvm-cov report "$out/replay" -instr-profile="$out/replay.profdata" $sources
echo "Lines not run: llvm-cov show $out/replay -instr-profile=$out/replay.profdata src/FILE.cpp"
