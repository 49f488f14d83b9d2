#!/usr/bin/env bash
# The demo: builds the installer and the veld tool (and the DOS and Windows
# installer stubs where their tools are installed: scripts/stub.sh), packs
# the sample files into a self-extracting veld387.exe in a fresh folder,
# runs it there, then tests and lists it with veld.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/need.sh demo

echo "== Building (Release) into build/"
# A fresh build/ is configured without the tests, as the demo needs no
# GoogleTest; a build/ the test command configured keeps its tests, so the
# two commands share it in either order.
tests=()
[ -f build/CMakeCache.txt ] || tests=(-DVELD_TESTS=OFF)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${tests[@]}" >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target veld_programs >/dev/null
veld=$root/build/bin/veld
for t in dos:dos86 dos386:dos windows:windows; do
  f=decomp-${t#*:}.exe
  t=${t%%:*}
  if [ -f "build/bin/$f" ]; then
    echo "== Built the $t installer stub too: veld pack -t $t makes installers for $t"
  else
    echo "== No $t installer stub (its tools are not installed): bash scripts/stub.sh $t builds it"
  fi
done

run=$(mktemp -d "${TMPDIR:-/tmp}/veld-demo.XXXXXX")
echo "== Packing samples/ into $run/veld387.exe"
"$veld" pack -o "$run/veld387.exe" samples/*

echo "== Running ./veld387.exe in $run (it clears the screen as it starts and again before extracting)"
cd "$run"
./veld387.exe
echo
echo "== The installer wrote:"
ls -l --time-style=+ "$run" | tail -n +2

echo
echo "== veld test veld387.exe"
"$veld" test veld387.exe
echo
echo "== veld list veld387.exe"
"$veld" list veld387.exe

# The installer's own output must match the samples byte for byte.
for f in "$root"/samples/*; do
  cmp -s "$f" "$run/$(basename "$f")" || { echo "demo: $(basename "$f") differs from samples/" >&2; exit 1; }
done
echo
echo "== All $(ls "$root"/samples | wc -l) members match samples/. The demo folder is $run"
