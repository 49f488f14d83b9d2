#!/usr/bin/env bash
# Side by side with lhasa over the same code bits: our encoder's stream
# (no matches before the first byte) is stored as the -lh1- member of an LZH
# archive; lhasa -pq extracts it and our decoder decodes the stream, several
# rounds alternated, whole-process wall times. Then callgrind instruction
# counts per output byte for both beside the decoder's floor for the
# stream, the encoder per level and thread count, and peak memory.
#
#   bench/compare.sh [-s SIZE] [-r ROUNDS] [-g CALLGRIND_SIZE] [-c CORPORA] [-T THREADS] [-S] [-R]
#
#   -s  corpus size for the timed runs (default 32m)
#   -r  rounds per tool (default 5; the best round counts)
#   -g  corpus size for the callgrind runs (default 4m; 0 skips them)
#   -c  comma-separated corpora: text, binary, random, and the real files
#       "headers" (C++ headers) and "libs" (shared libraries) of this machine
#   -T  comma-separated thread counts for the encoder (default 1,8), rounds
#       alternated between them
#   -S  also the installer on a Bundle of a few dozen members (needs bin/decomp)
#   -R  peak memory of decoder and encoder at 1 MiB and 1 GiB
#
# BUILD names the build folder (default build); it is configured as a
# Release build and veld_bench is built in it.
set -euo pipefail
cd "$(dirname "$0")/.."
size=32m rounds=5 cg_size=4m corpora=text,binary,random installer=0 rss=0 threads=1,8
while getopts "s:r:g:c:T:SR" opt; do
  case $opt in
    s) size=$OPTARG ;;
    r) rounds=$OPTARG ;;
    g) cg_size=$OPTARG ;;
    c) corpora=$OPTARG ;;
    T) threads=$OPTARG ;;
    S) installer=1 ;;
    R) rss=1 ;;
    *) sed -n '2,23p' "$0"; exit 2 ;;
  esac
done
build=${BUILD:-build}

need=(lhasa valgrind time)
for p in "${need[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then
    echo "installing $p" >&2
    apt-get install -y -qq "$p" >/dev/null
  fi
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target veld_bench >/dev/null
bench=$(realpath "$build/bin/veld_bench")

work=$(mktemp -d /tmp/veld-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT

to_bytes() {  # 32m -> 33554432
  local v=${1%[kKmMgG]} u=${1: -1}
  case $u in
    k|K) echo $(( v << 10 )) ;;
    m|M) echo $(( v << 20 )) ;;
    g|G) echo $(( v << 30 )) ;;
    *) echo "$1" ;;
  esac
}

# Real files of this machine, concatenated in a fixed order up to SIZE.
real_corpus() {  # kind size out
  local bytes
  bytes=$(to_bytes "$2")
  case $1 in
    headers) find /usr/include -type f \( -name '*.h' -o -path '*/c++/*' \) | LC_ALL=C sort ;;
    libs) find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' | LC_ALL=C sort ;;
  esac | while read -r f; do cat "$f"; done 2>/dev/null | head -c "$bytes" > "$3" || true
}

make_corpus() {  # kind size out
  case $1 in
    text|binary|random) "$bench" gen "$1" "$2" "$3" ;;
    headers|libs) real_corpus "$1" "$2" "$3" ;;
    *) echo "unknown corpus $1" >&2; exit 2 ;;
  esac
}

ns() { date +%s%N; }
best_time() {  # prints seconds of one run of the command
  local t0 t1
  t0=$(ns); "$@" >/dev/null; t1=$(ns)
  echo $(( t1 - t0 ))
}

instr() {  # instruction count of a whole process under callgrind
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

IFS=, read -r -a kinds <<<"$corpora"

echo "== decode: lhasa -pq vs veld_bench decode, same code bits, $size, best of $rounds rounds alternated"
printf '%-8s %10s %8s %10s %10s %8s\n' corpus bytes ratio "lhasa MB/s" "ours MB/s" speedup
for k in "${kinds[@]}"; do
  make_corpus "$k" "$size" "$work/$k"
  n=$(stat -c %s "$work/$k")
  "$bench" lzh "$work/$k" "$work/$k.lzh" "$work/$k.s"
  lhasa -pq "$work/$k.lzh" | cmp -s - "$work/$k" || { echo "lhasa output differs on $k" >&2; exit 1; }
  "$bench" decode "$work/$k.s" "$work/$k.out" && cmp -s "$work/$k.out" "$work/$k" ||
    { echo "our output differs on $k" >&2; exit 1; }
  rm -f "$work/$k.out"
  bl=999999999999 bo=999999999999
  for ((r = 0; r < rounds; r++)); do
    t=$(best_time lhasa -pq "$work/$k.lzh"); (( t < bl )) && bl=$t
    t=$(best_time "$bench" decode "$work/$k.s" /dev/null); (( t < bo )) && bo=$t
  done
  cs=$(stat -c %s "$work/$k.s")
  awk -v k="$k" -v n="$n" -v cs="$cs" -v bl="$bl" -v bo="$bo" 'BEGIN {
    printf "%-8s %10d %7.2f%% %10.1f %10.1f %7.2fx\n", k, n, 100 * cs / n, n / (bl / 1e3), n / (bo / 1e3), bl / bo }'
done

if [[ $cg_size != 0 ]]; then
  echo
  echo "== callgrind: instructions per output byte, whole process, $cg_size; the floor the stream's counts imply (veld_bench floor)"
  printf '%-8s %12s %12s %10s %8s %10s\n' corpus lhasa ours "ours/lhasa" floor "ours/floor"
  for k in "${kinds[@]}"; do
    make_corpus "$k" "$cg_size" "$work/cg-$k"
    n=$(stat -c %s "$work/cg-$k")
    "$bench" lzh "$work/cg-$k" "$work/cg-$k.lzh" "$work/cg-$k.s"
    il=$(instr lhasa -pq "$work/cg-$k.lzh")
    io=$(instr "$bench" decode "$work/cg-$k.s" /dev/null)
    fl=$("$bench" floor "$work/cg-$k.s" | sed -n 's/.*floor \([0-9.]*\).*/\1/p')
    awk -v k="$k" -v n="$n" -v il="$il" -v io="$io" -v fl="$fl" 'BEGIN {
      printf "%-8s %12.1f %12.1f %10.3f %8.1f %9.2fx\n", k, il / n, io / n, io / il, fl, io / n / fl }'
    rm -f "$work/cg-$k"*
  done
fi

echo
echo "== encode per level and thread count (in process, best of 3 alternated rounds), $size;" \
  "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" -b -s "$size" -c "$(IFS=,; echo "${kinds[*]}" | sed 's/headers//; s/libs//; s/,,*/,/g; s/^,//; s/,$//')" \
  -l 1,6,9 -T "$threads" -r 3 $(for k in "${kinds[@]}"; do [[ $k == headers || $k == libs ]] && echo -f "$work/$k"; done) |
  grep -v 'peak RSS'

if (( rss )); then
  echo
  echo "== peak resident memory (KiB)"
  printf '%-8s %10s %10s %10s %12s %10s\n' size "decode" "encode -6" "encode -9" "-9 -T 8" "lhasa -pq"
  for s in 1m 1g; do
    "$bench" gen text "$s" "$work/m"
    "$bench" lzh "$work/m" "$work/m.lzh" "$work/m.s"
    d=$("$bench" decode -v "$work/m.s" 2>&1 | sed -n 's/.*peak RSS \([0-9]*\).*/\1/p')
    e6=$("$bench" encode -v -l 6 "$work/m" "$work/m.x" 2>&1 | sed -n 's/.*peak RSS \([0-9]*\).*/\1/p')
    e9=$("$bench" encode -v -l 9 "$work/m" "$work/m.x" 2>&1 | sed -n 's/.*peak RSS \([0-9]*\).*/\1/p')
    e98=$("$bench" encode -v -l 9 -T 8 "$work/m" "$work/m.x" 2>&1 | sed -n 's/.*peak RSS \([0-9]*\).*/\1/p')
    l=$( { /usr/bin/time -f '%M' lhasa -pq "$work/m.lzh" >/dev/null; } 2>&1 | tail -1)
    printf '%-8s %10s %10s %10s %12s %10s\n' "$s" "$d" "$e6" "$e9" "$e98" "$l"
    rm -f "$work"/m*
  done
fi

if (( installer )); then
  echo
  decomp=$(realpath -e "$build/bin/decomp" 2>/dev/null || true)
  if [[ -z $decomp ]]; then
    echo "== installer: $build/bin/decomp is not built; skipped"
  else
    echo "== installer: decomp on a Bundle of a few dozen members vs lhasa extracting the same data"
    "$bench" bundle "$work/inst" >/dev/null
    bi=999999999999 bl=999999999999
    for ((r = 0; r < rounds; r++)); do
      rm -rf "$work/run" && mkdir "$work/run" && cp "$work/inst/veld387.exe" "$work/run/"
      t0=$(ns); (cd "$work/run" && "$decomp" >/dev/null </dev/null); t1=$(ns)
      (( t1 - t0 < bi )) && bi=$(( t1 - t0 ))
      rm -rf "$work/run" && mkdir "$work/run" && cp "$work/inst/members.lzh" "$work/run/"
      t0=$(ns); (cd "$work/run" && lhasa -xq members.lzh >/dev/null </dev/null); t1=$(ns)
      (( t1 - t0 < bl )) && bl=$(( t1 - t0 ))
    done
    awk -v bi="$bi" -v bl="$bl" 'BEGIN { printf "decomp %.2f ms, lhasa %.2f ms, ratio %.2f\n", bi / 1e6, bl / 1e6, bi / bl }'
  fi
fi
