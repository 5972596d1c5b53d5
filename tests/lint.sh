#!/usr/bin/env bash
# The code's look and its static checks, with the repository's .clang-format
# and .clang-tidy: clang-format over every C++ file, clang-tidy over the
# sources of the core, the command line and the language server as the build
# compiles them.
#   tests/lint.sh SOURCE_DIR BUILD_DIR   (BUILD_DIR holds compile_commands.json)
# Without the tools the check is skipped (status 77), but fails in CI.
set -euo pipefail
src="${1:?usage: lint.sh SOURCE_DIR BUILD_DIR}"
build="${2:?usage: lint.sh SOURCE_DIR BUILD_DIR}"

missing=()
for tool in clang-format clang-tidy; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ -n "${CI:-}" ]; then
    echo "lint: ${missing[*]} not installed" >&2
    exit 1
  fi
  echo "lint: skipped, ${missing[*]} not installed"
  exit 77
fi
commands="$build/compile_commands.json"
[ -f "$commands" ] || { echo "lint: no $commands" >&2; exit 1; }

cd "$src"
status=0

mapfile -t formatted < <(find src cli lsp wasm fuzz bench tests \
  -name node_modules -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print | sort)
if ! clang-format --dry-run -Werror "${formatted[@]}"; then
  echo "lint: clang-format would change the files above" >&2
  status=1
fi

# Only the sources the build compiles: the language server is left out of a
# build without its JSON library, and the WebAssembly entry needs emscripten.
tidied=()
for f in $(find src cli lsp -name '*.cpp' | sort); do
  grep -q "\"file\": \"$src/$f\"" "$commands" || grep -q "\"file\": \"$(pwd)/$f\"" "$commands" &&
    tidied+=("$f")
done
[ ${#tidied[@]} -gt 0 ] || { echo "lint: no sources in $commands" >&2; exit 1; }
if ! printf '%s\n' "${tidied[@]}" | xargs -P "${LINT_JOBS:-4}" -n 1 clang-tidy -p "$build" --quiet; then
  echo "lint: clang-tidy found the faults above" >&2
  status=1
fi
exit $status
