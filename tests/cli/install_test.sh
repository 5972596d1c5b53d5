#!/usr/bin/env bash
# The program as a user installs it:
#   install  `cmake --install` into a scratch prefix puts the program, the
#            manual page, the documents and the example in their places;
#   package  `cpack -G DEB` builds the Debian package, whose fields and files
#            are checked; `lintian -I -E --pedantic` finds nothing in it but
#            tags that docs/files.md names (and never an error or a warning);
#            `dpkg -i` installs it into a scratch root, the installed program
#            runs the documented example from a scratch directory, and
#            `dpkg -r` removes it again.
#
# usage: install_test.sh install|package BUILD_DIR
# Exit status 77 (skipped) when a tool is missing, unless CI is set: then a
# missing tool fails the test.
set -euo pipefail
kind=$1 build=$2

fail() {
  echo "FAIL: $*"
  exit 1
}

need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      [ -z "${CI:-}" ] || fail "$tool is not installed (CI is set, so this is no skip)"
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files every installation holds under PREFIX.
expect_files() {
  local prefix=$1
  for f in bin/orvik share/man/man1/orvik.1.gz share/doc/orvik/README.md \
           share/doc/orvik/copyright share/doc/orvik/changelog.Debian.gz \
           share/doc/orvik/docs/img/playground.png \
           share/doc/orvik/docs/language.md share/doc/orvik/docs/messages.md \
           share/doc/orvik/docs/files.md share/doc/orvik/docs/formats.md \
           share/doc/orvik/docs/editors.md share/doc/orvik/docs/lsp.md \
           share/doc/orvik/examples/blink.mac share/doc/orvik/examples/mem.org; do
    [ -f "$prefix/$f" ] || fail "$prefix/$f is not installed"
  done
  [ -x "$prefix/bin/orvik" ] || fail "$prefix/bin/orvik is not executable"
  # The language server comes along wherever it was built.
  if [ -x "$build/orvik-lsp" ]; then
    [ -x "$prefix/bin/orvik-lsp" ] || fail "$prefix/bin/orvik-lsp is not installed"
    [ -f "$prefix/share/man/man1/orvik-lsp.1.gz" ] || fail "no manual page for orvik-lsp"
  fi
}

# The documented run of the installed example, from an empty directory, and
# the version; the outputs are those of the example in the source tree.
run_example() {
  local prefix=$1 here
  here=$(cd "$(dirname "$0")/../.." && pwd)
  mkdir -p "$work/run"
  (
    cd "$work/run"
    "$prefix/bin/orvik" --version >version.out
    "$prefix/bin/orvik" -o blink.bin --template="$prefix/share/doc/orvik/examples/mem.org" \
      "$prefix/share/doc/orvik/examples/blink.mac" >run.out 2>run.err
  ) || fail "the installed program failed: $(cat "$work/run/run.err")"
  [ "$(cat "$work/run/version.out")" = "orvik Version 0.01" ] || fail "version: $(cat "$work/run/version.out")"
  [ ! -s "$work/run/run.err" ] || fail "standard error: $(cat "$work/run/run.err")"
  tail -n 1 "$work/run/run.out" | grep -qx "0 : Normales Ende in Zeile 53" || fail "the run ended with: $(tail -n 1 "$work/run/run.out")"
  cmp "$work/run/blink.bin" "$here/tests/fixtures/blink/blink.bin" || fail "blink.bin differs"
  cmp "$work/run/blink.lst" "$here/tests/fixtures/blink/blink.lst" || fail "blink.lst differs"
  cmp "$work/run/mem.mem" "$here/tests/fixtures/blink/mem.mem" || fail "mem.mem differs"
  [ -s "$work/run/mem.sch" ] || fail "no mem.sch"
  [ "$(ls -A "$work/run" | tr '\n' ' ')" = "blink.bin blink.lst mem.mem mem.sch run.err run.out version.out " ] ||
    fail "the run left: $(ls -A "$work/run" | tr '\n' ' ')"
}

case $kind in
  install)
    need cmake
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    expect_files "$work/prefix"
    run_example "$work/prefix"
    echo "ok: cmake --install"
    ;;
  package)
    need cpack dpkg dpkg-deb dpkg-query dpkg-shlibdeps lintian
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >cpack.out 2>&1) ||
      fail "cpack: $(cat "$work/cpack.out")"
    deb=$(ls "$work"/pkg/orvik_*.deb)
    [ "$(dpkg-deb -f "$deb" Package)" = orvik ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
    [ "$(dpkg-deb -f "$deb" Version)" = 0.01-1 ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
    description=$(dpkg-deb -f "$deb" Description)
    [[ $description == "two-pass cross assembler"* ]] || fail "Description: $description"
    # The C++ runtime is linked in: the C library is all it needs.
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "$depends" | grep -Eq '^libc6 \(>= [0-9.]+\)$' || fail "Depends: $depends"
    dpkg-deb -c "$deb" >"$work/contents"
    grep -q ' \./usr/bin/orvik$' "$work/contents" || fail "no /usr/bin/orvik in the package"
    # lintian: no error and no warning; any other tag must be one that
    # docs/files.md names and justifies.
    here=$(cd "$(dirname "$0")/../.." && pwd)
    lintian -I -E --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' >"$work/lintian" || true
    if grep -Eq '^[EW]: ' "$work/lintian"; then
      fail "lintian: $(cat "$work/lintian")"
    fi
    while read -r kind _ tag _; do
      case $kind in
        N:) ;;
        [IPX]:) grep -q "\`$tag\`" "$here/docs/files.md" || fail "lintian tag $tag is not named in docs/files.md" ;;
        *) fail "lintian: $kind $tag" ;;
      esac
    done <"$work/lintian"
    # dpkg -i into a scratch root whose package database holds this
    # machine's C library: the dependency is checked, the files unpacked.
    root=$work/root
    mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
    dpkg-query -s libc6 >"$root/var/lib/dpkg/status"
    : >"$root/var/lib/dpkg/available"
    for list in $(dpkg-query -W -f '${binary:Package}\n' libc6); do : >"$root/var/lib/dpkg/info/$list.list"; done
    dpkg --root="$root" --force-not-root -i "$deb" >"$work/dpkg.out" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.out")"
    [ "$(dpkg-query --root="$root" -W -f '${Status}' orvik)" = "install ok installed" ] || fail "not installed"
    expect_files "$root/usr"
    run_example "$root/usr"
    dpkg --root="$root" --force-not-root -r orvik >"$work/dpkg.out" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.out")"
    [ -z "$(find "$root" -path "$root/var" -prune -o -type f -print)" ] || fail "dpkg -r left files"
    echo "ok: $(basename "$deb"), Depends: $depends, lintian: $(wc -l <"$work/lintian") tags"
    ;;
  *) fail "unknown kind '$kind'" ;;
esac
