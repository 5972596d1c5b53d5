#!/usr/bin/env bash
# The browser tests: builds the page (the core in WebAssembly, then the
# bundle) into BUILD_DIR/web and drives it in Debian's Chromium against the
# native assembler. Without emscripten, Chromium, node or the page's npm
# packages the tests are skipped (exit 77), and fail when CI is set.
#   tests/web/run.sh BUILD_DIR ORVIK_BINARY
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:?usage: run.sh BUILD_DIR ORVIK_BINARY}"
binary="${2:?usage: run.sh BUILD_DIR ORVIK_BINARY}"
chromium="${CHROMIUM:-/usr/bin/chromium}"

missing=()
command -v em++ >/dev/null || missing+=("emscripten (em++)")
command -v node >/dev/null || missing+=("node")
[ -x "$chromium" ] || missing+=("chromium ($chromium)")
[ -d "$root/web/node_modules/playwright-core" ] || missing+=("the page's npm packages (npm ci in web/)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "browser tests need: ${missing[*]}"
  if [ -n "${CI:-}" ]; then exit 1; fi
  echo "skipped"
  exit 77
fi

set -e
"$root/wasm/build.sh" "$build/web/wasm"
node "$root/web/build.mjs" --wasm "$build/web/wasm" --out "$build/web/site"
ORVIK_SITE="$build/web/site" ORVIK_BINARY="$binary" ORVIK_SCREENSHOT="$build/web/playground.png" \
  CHROMIUM="$chromium" node --test "$root/tests/web/"
