#!/usr/bin/env bash
# The emulator of the Windows build's tests: runs a Windows program under
# wine in the prefix of the wine cases, which windows.prefix_start made
# and whose wineserver it keeps running.
#   bash wine_run.sh PREFIX PROGRAM.exe [ARG...]
# The wine cases run veld.exe through it too.
# Exit 77 (skip) without wine or without the prefix. As in the wine cases,
# wine runs without CAP_DAC_OVERRIDE, so read-only files hold as root.
set -euo pipefail
prefix=${1:?prefix}
shift
for p in wine setpriv; do
  command -v "$p" >/dev/null || { echo "$p is not installed" >&2; exit 77; }
done
[ -d "$prefix/drive_c" ] || { echo "no wine prefix at $prefix (windows.prefix_start)" >&2; exit 77; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine spells Windows names as Unix ones in the locale's character set: UTF-8,
# whatever the caller's locale, so that every name can be made.
export LC_ALL=C.UTF-8
# Under load wine now and then ends a run at once, not a word printed: the
# program never started. A test program always prints, and veld says why
# it fails, so such a run is made again, twice at most; the output is
# passed on once the run is over.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for try in 1 2 3; do
  status=0
  setpriv --inh-caps=-dac_override --bounding-set=-dac_override wine "$@" >"$out" 2>"$err" || status=$?
  [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ] && [ "$try" -lt 3 ] || break
  sleep 1
done
cat "$out"
cat "$err" >&2
exit "$status"
