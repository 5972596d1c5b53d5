#!/usr/bin/env bash
# Runs one editor test with what it needs, or skips it (exit status 77) when
# a tool or the npm packages are missing; with CI set, a missing tool fails.
#
# usage: run.sh ORVIK node TEST.js [FOLDER|tool:PROGRAM...]   node --test,
#            with the npm packages of tests/editors and of each FOLDER (from
#            the top of the repository) installed, and each PROGRAM on PATH
#        run.sh ORVIK vim SCRIPT.vim             the script in vim -es
set -euo pipefail

orvik=$1 kind=$2 script=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)

skip() {
  if [ -n "${CI:-}" ]; then
    echo "FAIL: $* (CI is set, so this is no skip)"
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

export ORVIK=$orvik
case $kind in
  node)
    command -v node >/dev/null 2>&1 || skip "node is not installed"
    for need in tests/editors "$@"; do
      case $need in
        tool:*) command -v "${need#tool:}" >/dev/null 2>&1 || skip "${need#tool:} is not installed" ;;
        *) [ -d "$top/$need/node_modules" ] || skip "$need/node_modules is missing (npm ci in $need)" ;;
      esac
    done
    cd "$here"
    exec node --test "$script"
    ;;
  vim)
    command -v vim >/dev/null 2>&1 || skip "vim is not installed"
    result=$(mktemp)
    log=$(mktemp)
    trap 'rm -f "$result" "$log"' EXIT
    status=0
    ORVIK_RESULT=$result timeout 300 vim -u NONE -i NONE -N -es -S "$script" </dev/null >"$log" 2>&1 || status=$?
    if [ ! -s "$result" ]; then
      echo "FAIL: $script gave no result (vim exit status $status); its output:"
      cat "$log"
      exit 1
    fi
    cat "$result"
    [ "$status" -eq 0 ] && tail -n 1 "$result" | grep -q '^PASS' || exit 1
    ;;
  *)
    echo "unknown kind '$kind'"
    exit 2
    ;;
esac
