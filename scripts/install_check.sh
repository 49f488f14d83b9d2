#!/usr/bin/env bash
# Installs a finished build into a fresh prefix and uses it as an outsider
# would: the example built with find_package and with pkg-config and run,
# the installed veld packing, testing and listing from another folder, and
# its manual page and bash completion in place.
#   bash scripts/install_check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/veld-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== example, find_package(lzhuf)"
cmake -S examples -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/example" >/dev/null
"$work/example/lzhuf_example"

echo "== example, pkg-config lzhuf"
# shellcheck disable=SC2046
c++ -std=c++20 -O2 -Wall -Wextra -Wconversion -Wsign-conversion -Werror examples/lzhuf_example.cpp \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs lzhuf) -o "$work/example-pc"
"$work/example-pc"

echo "== installed veld, run from another folder"
mkdir "$work/run"
cd "$work/run"
"$prefix/bin/veld" pack -o veld387.exe "$root"/samples/*
"$prefix/bin/veld" test veld387.exe

echo "== manual page and bash completion"
man_page=$prefix/share/man/man1/veld.1
completion=$prefix/share/bash-completion/completions/veld
test -f "$man_page" || { echo "install_check: $man_page is missing" >&2; exit 1; }
test -f "$completion" || { echo "install_check: $completion is missing" >&2; exit 1; }
# The page parses without a warning where a formatter is at hand.
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$man_page" 2>&1)
  test -z "$warnings" || { echo "install_check: $man_page: $warnings" >&2; exit 1; }
fi
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$man_page" 2>/dev/null | grep -q "EXIT STATUS" ||
    { echo "install_check: man -l $man_page shows no EXIT STATUS" >&2; exit 1; }
fi
# The completion loads and offers the commands and the installer's members.
PATH="$prefix/bin:$PATH" bash -c '
  source "$1"
  COMP_WORDS=(veld pa); COMP_CWORD=1; _veld
  test "${COMPREPLY[*]}" = pack || { echo "install_check: completion offers \"${COMPREPLY[*]}\" for \"veld pa\"" >&2; exit 1; }
  COMP_WORDS=(veld extract veld387.exe MAN); COMP_CWORD=3; _veld
  test "${COMPREPLY[*]}" = MANUAL.TXT || { echo "install_check: completion offers \"${COMPREPLY[*]}\" for a member" >&2; exit 1; }
' completion "$completion"
echo "manual page and completion installed"
