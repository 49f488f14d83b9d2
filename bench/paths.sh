#!/usr/bin/env bash
# The shipped decode paths side by side on the same code bits: the codec's
# own loop (veld_bench decode, a stream in memory), veld decompress, veld
# test, veld list, veld extract and the installer, beside lhasa -pq on the
# same bits as an -lh1- member. Callgrind instructions per output byte of
# each whole process (repeatable), then wall-time medians. test, list and
# extract also verify the check trailer (SHA-256 and CRC-32 of the stream
# and the Bundle); the "no check" rows run them on the same installer made
# with --no-check, so that what is left is their decoding path.
#
#   bench/paths.sh [-s SIZE] [-r ROUNDS] [-c CORPORA] [-t]
#
#   -s  corpus size (default 4m)
#   -r  rounds for the wall times (default 7; the median counts)
#   -c  comma-separated corpora: text, binary, random (default all three)
#   -t  wall times only, no callgrind
#
# BUILD names the build folder (default build); it is configured as a
# Release build and the programs are built in it. BIN instead names a
# folder that already holds veld, decomp and veld_bench (nothing is built).
set -euo pipefail
cd "$(dirname "$0")/.."
size=4m rounds=7 corpora=text,binary,random cg=1
while getopts "s:r:c:t" opt; do
  case $opt in
    s) size=$OPTARG ;;
    r) rounds=$OPTARG ;;
    c) corpora=$OPTARG ;;
    t) cg=0 ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
done
# shellcheck source=lib.sh
source bench/lib.sh
find_programs veld_bench veld decomp
for p in lhasa valgrind; do
  command -v "$p" >/dev/null || { echo "paths: $p is not installed" >&2; exit 2; }
done

work=$(mktemp -d /tmp/veld-paths-XXXXXX)
trap 'rm -rf "$work"' EXIT

instr() {  # instructions of a whole process under callgrind
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null </dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
median_ns() {  # median wall time of ROUNDS runs of the command
  local t0 t1 ts=()
  for ((r = 0; r < rounds; r++)); do
    t0=$(date +%s%N); "$@" >/dev/null </dev/null; t1=$(date +%s%N)
    ts+=($(( t1 - t0 )))
  done
  printf '%s\n' "${ts[@]}" | sort -n | sed -n "$(( (rounds + 1) / 2 ))p"
}

# The commands, each run from a fresh scratch folder where it writes.
run_extract() { rm -rf "$work/x" && mkdir "$work/x" && "$bin/veld" extract -C "$work/x" "$1"; }
run_decomp() {
  rm -rf "$work/run" && mkdir "$work/run" && cp "$1" "$work/run/veld387.exe" &&
    (cd "$work/run" && "$bin/decomp")
}

IFS=, read -r -a kinds <<<"$corpora"
columns=(lhasa bench decompress test list extract installer)
for k in "${kinds[@]}"; do
  d="$work/$k" && mkdir -p "$d"
  "$bin/veld_bench" gen "$k" "$size" "$d/DATA.BIN"
  n=$(stat -c %s "$d/DATA.BIN")
  # The same code bits as a bare stream and as an -lh1- member.
  "$bin/veld_bench" lzh "$d/DATA.BIN" "$d/data.lzh" "$d/data.s" >/dev/null
  # The installer's Payload is its own stream (default level); the codec's
  # loop is measured on that stream too.
  (cd "$d" && "$bin/veld" pack -o inst.exe DATA.BIN >/dev/null)
  (cd "$d" && "$bin/veld" pack --no-check -o plain.exe DATA.BIN >/dev/null)
  tail -c +53951 "$d/inst.exe" >"$d/payload.s"
  lhasa -pq "$d/data.lzh" | cmp -s - "$d/DATA.BIN" || { echo "lhasa differs on $k" >&2; exit 1; }
  "$bin/veld" decompress "$d/data.s" "$d/out" && cmp -s "$d/out" "$d/DATA.BIN" ||
    { echo "veld decompress differs on $k" >&2; exit 1; }
  rm -f "$d/out"
  run_extract "$d/inst.exe" >/dev/null && cmp -s "$work/x/DATA.BIN" "$d/DATA.BIN" ||
    { echo "veld extract differs on $k" >&2; exit 1; }
  # The same stream, without the trailer that payload.s ends with.
  tail -c +53951 "$d/plain.exe" | cmp -s -n "$(( $(stat -c %s "$d/plain.exe") - 53950 ))" - "$d/payload.s" ||
    { echo "the --no-check installer's stream differs on $k" >&2; exit 1; }
  cmd_lhasa=(lhasa -pq "$d/data.lzh")
  cmd_bench_s=("$bin/veld_bench" decode "$d/data.s" /dev/null)
  cmd_bench_p=("$bin/veld_bench" decode "$d/payload.s" /dev/null)
  cmd_decompress=("$bin/veld" decompress -f "$d/data.s" "$work/dec.out")
  cmd_test=("$bin/veld" test "$d/inst.exe")
  cmd_list=("$bin/veld" list "$d/inst.exe")
  cmd_extract=(run_extract "$d/inst.exe")
  cmd_installer=(run_decomp "$d/inst.exe")
  cmd_test_plain=("$bin/veld" test "$d/plain.exe")
  if (( cg )); then
    echo "== $k, $n bytes: callgrind instructions per output byte"
    il=$(instr "${cmd_lhasa[@]}")
    ib=$(instr "${cmd_bench_s[@]}")
    ip=$(instr "${cmd_bench_p[@]}")
    idc=$(instr "${cmd_decompress[@]}")
    it=$(instr "${cmd_test[@]}")
    ils=$(instr "${cmd_list[@]}")
    rm -rf "$work/x" && mkdir "$work/x"
    ie=$(instr "$bin/veld" extract -C "$work/x" "$d/inst.exe")
    rm -rf "$work/run" && mkdir "$work/run" && cp "$d/inst.exe" "$work/run/veld387.exe"
    ii=$(cd "$work/run" && instr "$bin/decomp")
    itn=$(instr "${cmd_test_plain[@]}")
    ilsn=$(instr "$bin/veld" list "$d/plain.exe")
    rm -rf "$work/x" && mkdir "$work/x"
    ien=$(instr "$bin/veld" extract -C "$work/x" "$d/plain.exe")
    awk -v n="$n" -v il="$il" -v ib="$ib" -v ip="$ip" -v idc="$idc" -v it="$it" -v ils="$ils" \
        -v ie="$ie" -v ii="$ii" -v itn="$itn" -v ilsn="$ilsn" -v ien="$ien" 'BEGIN {
      printf "  lzh stream:  lhasa %.1f, codec %.1f (%.3f of lhasa), decompress %.1f (%+.1f%%)\n",
        il / n, ib / n, ib / il, idc / n, 100 * (idc - ib) / ib
      printf "  installer:   codec %.1f, test %.1f (%+.1f%%), list %.1f (%+.1f%%), extract %.1f (%+.1f%%), installer %.1f (%+.1f%%)\n",
        ip / n, it / n, 100 * (it - ip) / ip, ils / n, 100 * (ils - ip) / ip, ie / n, 100 * (ie - ip) / ip,
        ii / n, 100 * (ii - ip) / ip
      printf "  no check:    test %.1f (%+.1f%%), list %.1f (%+.1f%%), extract %.1f (%+.1f%%)\n",
        itn / n, 100 * (itn - ip) / ip, ilsn / n, 100 * (ilsn - ip) / ip, ien / n, 100 * (ien - ip) / ip }'
  fi
  echo "== $k, $n bytes: wall-time median of $rounds, MB/s"
  tl=$(median_ns "${cmd_lhasa[@]}")
  tb=$(median_ns "${cmd_bench_s[@]}")
  tdc=$(median_ns "${cmd_decompress[@]}")
  tp=$(median_ns "${cmd_bench_p[@]}")
  tt=$(median_ns "${cmd_test[@]}")
  te=$(median_ns "${cmd_extract[@]}")
  ti=$(median_ns "${cmd_installer[@]}")
  ttn=$(median_ns "${cmd_test_plain[@]}")
  awk -v n="$n" -v tl="$tl" -v tb="$tb" -v tdc="$tdc" -v tp="$tp" -v tt="$tt" -v te="$te" -v ti="$ti" \
      -v ttn="$ttn" 'BEGIN {
    printf "  lzh stream:  lhasa %.1f, codec %.1f (%.2fx), decompress %.1f (%.2fx)\n",
      n / (tl / 1e3), n / (tb / 1e3), tl / tb, n / (tdc / 1e3), tl / tdc
    printf "  installer:   codec %.1f, test %.1f, extract %.1f, installer %.1f, test (no check) %.1f\n",
      n / (tp / 1e3), n / (tt / 1e3), n / (te / 1e3), n / (ti / 1e3), n / (ttn / 1e3) }'
done
