#!/usr/bin/env bash
# Builds an installer stub beside veld in build/bin/, installing the
# Debian packages it is built with first (scripts/need.sh), so that
# veld pack --target linux|dos|dos386|windows finds it.
#   bash scripts/stub.sh linux|dos|dos386|windows
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
  linux) target=decomp stub=decomp need=() ;;
  dos) target=decomp_dos86 stub=decomp-dos86.exe need=(dos) ;;
  dos386) target=decomp_dos stub=decomp-dos.exe need=(dos386) ;;
  windows) target=decomp_windows stub=decomp-windows.exe need=(windows) ;;
  *) echo "usage: stub.sh linux|dos|dos386|windows" >&2; exit 2 ;;
esac
bash scripts/need.sh demo "${need[@]}"
# Configured as the demo does: a build/ of the test command keeps its tests.
tests=()
[ -f build/CMakeCache.txt ] || tests=(-DVELD_TESTS=OFF)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${tests[@]}" >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target veld "$target" >/dev/null
[ -f "build/bin/$stub" ] || { echo "stub.sh: build/bin/$stub was not built" >&2; exit 1; }
echo "== Built build/bin/$stub: veld pack -t $1 now makes installers for $1"
