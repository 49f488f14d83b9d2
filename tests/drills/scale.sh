#!/usr/bin/env bash
# Scale check: a Bundle of one generated member of SIZE bytes (default
# 1 GiB), encoded by our encoder straight from a streaming generator into a
# "veld387.exe", then decoded by the installer and by `veld decompress`.
# Both outputs are compared by digest with the generator's bytes, and the
# peak memory of each program (GNU time's maximum resident set size) is
# set beside a run on a 1 MiB member: it must stay within 1 MiB of that.
#
#   bash tests/drills/scale.sh [BUILD_DIR] [SIZE]     (default: build, 1073741824)
#
# Takes a few minutes and about 4 x SIZE of disk space in $TMPDIR; the
# test command does not run it.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-1073741824}
small=1048576
bin=$build/bin
for p in decomp veld drill_payload; do
  [ -x "$bin/$p" ] || { echo "scale: $bin/$p is missing; build first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "scale: needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/veld-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0

# peak_kb LOG: the maximum resident set size GNU time recorded.
peak_kb() { sed -nE 's/^\s*Maximum resident set size \(kbytes\): ([0-9]+)/\1/p' "$1"; }
# wall LOG: elapsed time, for the record only.
wall() { sed -nE 's/^\s*Elapsed \(wall clock\) time.*: ([0-9:.]+)/\1/p' "$1"; }
digest() { sha256sum | cut -d' ' -f1; }

# run_size N: makes, decodes and checks a member of N bytes; sets
# RSS_MAKE, RSS_DECOMP, RSS_VELD (KiB) and prints a line.
run_size() {
  local n=$1 dir=$work/$1
  mkdir -p "$dir/install"
  /usr/bin/time -v -o "$dir/make.time" "$bin/drill_payload" scale "$dir/install/veld387.exe" "$n" text 7
  local want
  want=$("$bin/drill_payload" gen "$n" text 7 | digest)
  local stream_bytes=$(( $(stat -c %s "$dir/install/veld387.exe") - 53950 ))

  (cd "$dir/install" && /usr/bin/time -v -o "$dir/decomp.time" "$bin/decomp" >"$dir/decomp.console") ||
    { echo "scale: decomp failed on $n bytes"; tail -c 300 "$dir/decomp.console"; exit 1; }
  local got
  got=$(digest <"$dir/install/BIG.DAT")
  rm -f "$dir/install/BIG.DAT"

  tail -c +53951 "$dir/install/veld387.exe" >"$dir/stream"
  rm -f "$dir/install/veld387.exe"
  /usr/bin/time -v -o "$dir/veld.time" "$bin/veld" decompress "$dir/stream" "$dir/bundle" ||
    { echo "scale: veld decompress failed on $n bytes"; exit 1; }
  local header
  header=$(printf '%-12s  %10d      ' BIG.DAT "$n")
  local got_header got_veld
  got_header=$(head -c 30 "$dir/bundle")
  got_veld=$(tail -c +31 "$dir/bundle" | digest)
  rm -f "$dir/bundle" "$dir/stream"

  local ok=ok
  [ "$got" = "$want" ] || { ok="DIGEST MISMATCH (decomp)"; status=1; }
  [ "$got_veld" = "$want" ] && [ "$got_header" = "$header" ] || { ok="DIGEST MISMATCH (veld)"; status=1; }
  RSS_MAKE=$(peak_kb "$dir/make.time")
  RSS_DECOMP=$(peak_kb "$dir/decomp.time")
  RSS_VELD=$(peak_kb "$dir/veld.time")
  printf '%12s %12s %10s %10s %10s  %s  (wall: make %s, decomp %s, veld %s)\n' "$n" "$stream_bytes" \
    "$RSS_MAKE" "$RSS_DECOMP" "$RSS_VELD" "$ok" "$(wall "$dir/make.time")" "$(wall "$dir/decomp.time")" \
    "$(wall "$dir/veld.time")"
}

printf '%12s %12s %10s %10s %10s\n' member stream "make KiB" "decomp KiB" "veld KiB"
run_size $small
small_make=$RSS_MAKE small_decomp=$RSS_DECOMP small_veld=$RSS_VELD
run_size "$size"
for what in make decomp veld; do
  s_var=small_$what
  big_var=RSS_${what^^}
  diff=$(( ${!big_var} - ${!s_var} ))
  if ((diff > 1024)); then
    echo "scale: $what peak memory grew by $diff KiB from $small to $size bytes"
    status=1
  else
    echo "scale: $what peak memory $diff KiB apart (within 1024)"
  fi
done
exit $status
