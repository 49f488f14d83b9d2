#!/usr/bin/env bash
# Installs a finished build into a fresh prefix and uses it as an outsider
# would: the example built with find_package and with pkg-config and run,
# and the installed veld packing, testing and listing from another folder.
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
