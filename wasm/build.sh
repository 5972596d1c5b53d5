#!/usr/bin/env bash
# Builds the core and the playground's entry into WebAssembly with Debian's
# emscripten: wasm/build.sh OUTDIR writes OUTDIR/orvik.js and OUTDIR/orvik.wasm.
# The core ends a run by unwinding, so everything is built with WebAssembly's
# own exceptions (-fwasm-exceptions), for which the package ships its
# libraries prebuilt. No emscripten port is used: those would download.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: wasm/build.sh OUTDIR}"
jobs="${JOBS:-4}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
obj="$out/obj"
mkdir -p "$obj"

# Debian's emscripten runs its JavaScript tools with node; Debian keeps the
# modules they need (acorn and friends) outside node's default search path.
if [ -z "${NODE_PATH:-}" ]; then
  for d in /usr/share/nodejs /usr/lib/nodejs; do
    [ -d "$d/acorn" ] && export NODE_PATH="$d" && break
  done
fi

flags=(-std=c++20 -O2 -fwasm-exceptions -Wall -Wextra -Wshadow -Werror -I"$root/src")
sources=()
for f in "$root"/src/*.cpp; do
  case "$(basename "$f")" in main.cpp | cli.cpp) continue ;; esac
  sources+=("$f")
done
sources+=("$root/wasm/entry.cpp")

compile() {
  local src="$1" o="$obj/$(basename "${1%.cpp}").o"
  if [ ! -f "$o" ] || [ "$src" -nt "$o" ] || [ -n "$(find "$root/src" -name '*.hpp' -newer "$o" -print -quit)" ]; then
    em++ "${flags[@]}" -c "$src" -o "$o"
  fi
}
export -f compile
export obj root
export flags_str="${flags[*]}"
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} bash -c 'flags=($flags_str); compile "$1"' _ {}

objects=()
for s in "${sources[@]}"; do objects+=("$obj/$(basename "${s%.cpp}").o"); done
em++ -O2 -fwasm-exceptions "${objects[@]}" -o "$out/orvik.js" \
  -sMODULARIZE=1 -sEXPORT_NAME=createOrvik -sENVIRONMENT=worker,node \
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=1073741824 -sINITIAL_MEMORY=16777216 \
  -sFILESYSTEM=0 -sEXIT_RUNTIME=0 -sINVOKE_RUN=0 \
  -sEXPORTED_FUNCTIONS=_orvik_run,_orvik_limits,_orvik_json,_orvik_json_size,_orvik_release,_orvik_alloc,_orvik_free \
  -sEXPORTED_RUNTIME_METHODS=HEAPU8
echo "wasm/build.sh: $out/orvik.js, $out/orvik.wasm"
