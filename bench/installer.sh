#!/usr/bin/env bash
# The installer against `veld extract` on the same installer (both made
# with --no-check): whole-process wall time in paired rounds (installer,
# extract, installer, extract, ...; the median of the per-round ratios, so
# that the machine's drift between rounds cancels), and the installer's
# system calls by kind (strace -c), each in a fresh folder.
#
#   bench/installer.sh [-s SIZE] [-r ROUNDS] [-c CORPORA]
#
#   -s  corpus size (default 32m)
#   -r  paired rounds (default 9)
#   -c  comma-separated corpora: text, binary, random (default text,binary)
#
# BUILD names the build folder (default build; configured as a Release
# build); BIN instead names a folder that holds veld, decomp and veld_bench.
set -euo pipefail
cd "$(dirname "$0")/.."
size=32m rounds=9 corpora=text,binary
while getopts "s:r:c:" opt; do
  case $opt in
    s) size=$OPTARG ;;
    r) rounds=$OPTARG ;;
    c) corpora=$OPTARG ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
  esac
done
# shellcheck source=lib.sh
source bench/lib.sh
find_programs veld_bench veld decomp
work=$(mktemp -d /tmp/veld-installer-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The installer finds itself as veld387.exe in its folder: a second name
# of the same file is enough.
run_decomp() { rm -rf "$work/run" && mkdir "$work/run" && ln "$1" "$work/run/veld387.exe" &&
  (cd "$work/run" && "$bin/decomp"); }
run_extract() { rm -rf "$work/x" && mkdir "$work/x" && "$bin/veld" extract -C "$work/x" "$1"; }
ns() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null </dev/null; t1=$(date +%s%N); echo $((t1 - t0)); }

IFS=, read -r -a kinds <<<"$corpora"
for k in "${kinds[@]}"; do
  d="$work/$k" && mkdir -p "$d"
  "$bin/veld_bench" gen "$k" "$size" "$d/DATA.BIN"
  (cd "$d" && "$bin/veld" pack -q --no-check -o plain.exe DATA.BIN)
  run_decomp "$d/plain.exe" >/dev/null && cmp -s "$work/run/DATA.BIN" "$d/DATA.BIN" ||
    { echo "the installer's member differs on $k" >&2; exit 1; }
  echo "== $k, $(stat -c %s "$d/DATA.BIN") bytes"
  if command -v strace >/dev/null; then
    rm -rf "$work/run" && mkdir "$work/run" && ln "$d/plain.exe" "$work/run/veld387.exe"
    (cd "$work/run" && strace -c -o "$work/strace" "$bin/decomp" >/dev/null)
    awk '$NF ~ /^(write|pwrite64|read|pread64|newfstatat|fstat|unlinkat)$/ { printf "  %s %s", $NF, $4 }
         $NF == "total" { printf "  total %s\n", $4 }' "$work/strace"
  fi
  ratios=() ti=() te=()
  for ((r = 0; r < rounds; r++)); do
    a=$(ns run_decomp "$d/plain.exe"); b=$(ns run_extract "$d/plain.exe")
    ti+=("$a") te+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
  done
  med() { printf '%s\n' "$@" | sort -g | sed -n "$(( (rounds + 1) / 2 ))p"; }
  awk -v i="$(med "${ti[@]}")" -v e="$(med "${te[@]}")" -v q="$(med "${ratios[@]}")" 'BEGIN {
    printf "  installer %.3f s, veld extract %.3f s (medians); installer / extract, median of pairs %.3f\n",
      i / 1e9, e / 1e9, q }'
done
