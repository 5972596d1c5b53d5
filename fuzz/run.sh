#!/usr/bin/env bash
# Runs the fuzz target for a while from the corpus: fuzz/corpus, and every
# tests/fixtures/**/*.mac as it stands today; then the language server's
# target (orvik_lsp_fuzz) a quarter of that time (at least 10 seconds) from
# fuzz/lsp-corpus.
#
#   fuzz/run.sh BUILD_DIR SECONDS [libFuzzer options...]
#
# New inputs go to BUILD_DIR/fuzz-work (BUILD_DIR/fuzz-lsp-work), findings
# to BUILD_DIR/fuzz-artifacts.
# The exit status is not 0 when the target found anything (a broken check, a
# crash, a leak, undefined behaviour, a run slower than 30 seconds).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS [options...]}
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS [options...]}
shift 2

seeds=$build/fuzz-seeds
work=$build/fuzz-work
artifacts=$build/fuzz-artifacts
lsp_work=$build/fuzz-lsp-work
rm -rf "$seeds" "$work" "$artifacts" "$lsp_work"
mkdir -p "$seeds" "$work" "$artifacts" "$lsp_work"
find tests/fixtures -type f -name '*.mac' | while read -r f; do
  rel=${f#tests/fixtures/}
  cp "$f" "$seeds/fixture-${rel//\//-}"
done

"$build/fuzz/orvik_fuzz" -max_total_time="$seconds" -timeout=30 -max_len=8192 \
  -dict=fuzz/orvik.dict -artifact_prefix="$artifacts/" -print_final_stats=1 \
  "$@" "$work" fuzz/corpus "$seeds"

lsp_seconds=$((seconds / 4 > 10 ? seconds / 4 : 10))
"$build/fuzz/orvik_lsp_fuzz" -max_total_time="$lsp_seconds" -timeout=30 -max_len=8192 \
  -dict=fuzz/lsp.dict -artifact_prefix="$artifacts/" -print_final_stats=1 \
  "$@" "$lsp_work" fuzz/lsp-corpus
