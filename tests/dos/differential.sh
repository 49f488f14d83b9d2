#!/usr/bin/env bash
# The 8086 DOS installer held to the Linux installer: the same Payloads,
# the same files present beforehand, run by the DOS stub in DOSBox and by
# build/bin/decomp on the host, must give the same console text (line
# ends and the Linux console's masking of C1 codes aside), the same exit
# status and the same files.
#   bash differential.sh [group...]      groups: corpus rules damage files readonly
# The environment names the programs: STUB (decomp-dos86.exe), DECOMP,
# VELD, CORPUS (fuzz/corpus), SAMPLES. Optional: STUB_CPP (decomp-dos.exe,
# the C++ build of the core for DOS), which then runs every case too and
# must agree with STUB byte for byte; DOS_RUN, a command that runs one DOS
# batch file (its arguments: the folder mounted as C: and the batch file's
# name in it), such as DOSBox-X at a processor type, instead of Debian's
# DOSBox; DOS_RUN_CPP the same for the C++ DOS stub (default DOS_RUN).
#
# Where DOS itself differs from Linux the Linux comparison leaves a case
# out, and says how many: a member name holding a byte from 127 up or a
# blank inside it (DOS drops inner blanks and refuses or translates such
# bytes by its code page; Linux keeps them). A read-only medium is
# "Permission denied" on Linux and "Path/File access error" on DOS, as a
# read-only file is. The C++ DOS stub, when given, covers those cases
# exactly.
# Exit 77 (skip) without dosbox; the readonly group needs root for its
# private mounts and skips without.
set -euo pipefail

for v in STUB DECOMP VELD CORPUS SAMPLES; do
  [ -n "${!v:-}" ] || { echo "$v is not set"; exit 2; }
done
if [ -z "${DOS_RUN:-}" ] && ! command -v dosbox >/dev/null; then
  echo "dosbox is not installed"
  exit 77
fi
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(corpus rules damage files readonly)

work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Cases: one folder each under $work/d (DOS) and $work/l (Linux), C001 ...
cases=()
new_case() {  # what -> sets $case, $dos, $lin
  case=$(printf 'C%03d' $((${#cases[@]} + 1)))
  cases+=("$case:$1")
  dos=$work/d/$case
  cpp=$work/c/$case
  lin=$work/l/$case
  mkdir -p "$dos" "$lin"
  [ -z "${STUB_CPP:-}" ] || mkdir -p "$cpp"
}
trees() {  # the folders of the current case
  echo "$dos"
  [ -z "${STUB_CPP:-}" ] || echo "$cpp"
  echo "$lin"
}
mkdirs() {  # folder...: made in every tree, each with a file in it (an
  # emulator that is handed files only then still sees the folder)
  local t f
  for t in $(trees); do for f in "$@"; do mkdir -p "$t/$f"; printf 'kept' >"$t/$f/KEEP.TXT"; done; done
}
# The two installers of one Payload file.
installers() {  # payload
  local size
  size=$(stat -c %s "$STUB")
  { cat "$STUB"; head -c $((53950 - size)) /dev/zero; cat "$1"; } >"$dos/VELD387.EXE"
  if [ -n "${STUB_CPP:-}" ]; then
    size=$(stat -c %s "$STUB_CPP")
    { cat "$STUB_CPP"; head -c $((53950 - size)) /dev/zero; cat "$1"; } >"$cpp/VELD387.EXE"
  fi
  size=$(stat -c %s "$DECOMP")
  { cat "$DECOMP"; head -c $((53950 - size)) /dev/zero; cat "$1"; } >"$lin/veld387.exe"
  chmod +x "$lin/veld387.exe"
}
# A file present in both folders before the run.
both() {  # name source
  local t
  for t in $(trees); do
    mkdir -p "$(dirname "$t/$1")"
    cp "$2" "$t/$1"
  done
}
stream_case() {  # what stream-file
  new_case "$1"
  installers "$2"
}
bundle_case() {  # what bundle-file
  # veld compress takes no empty file: its stream states the length 0.
  if [ -s "$2" ]; then
    "$VELD" compress -f "$2" "$work/stream" >/dev/null
  else
    head -c 4 /dev/zero >"$work/stream"
  fi
  stream_case "$1" "$work/stream"
}

# A BundleHeader from two files: the first 12 bytes of each, blanks
# filling what they lack.
field() {  # file
  local n
  n=$(stat -c %s "$1")
  [ "$n" -le 12 ] || n=12
  head -c 12 "$1"
  printf '%*s' $((12 - n)) ''
}
header() {  # name-file size-file
  field "$1"
  printf '  '
  field "$2"
  printf '    '
}
text() { printf '%s' "$1" >"$work/$2"; }
# Member data without blanks: where a size is misread, the next header is
# read from these bytes, and its name is still one both systems write.
digits() {
  local d
  d=$(printf '0123456789%.0s' $(seq 1 $(($1 / 10 + 1))))
  printf '%s' "${d:0:$1}"
}
# A header with the name and size given as text, the size right-aligned
# as the packer writes it.
header_of() {  # name size-text
  text "$1" hn
  printf '%10s  ' "$2" >"$work/hs"
  header "$work/hn" "$work/hs"
}

# --- The inputs --------------------------------------------------------------

corpus_cases() {
  local f length
  # Streams as they are, but those that state more than 1 MB (their zero
  # bits would decode for hours in an emulator).
  for f in "$CORPUS"/stream_decoder/* "$CORPUS"/decoder_paths/*; do
    length=$(od -An -tu4 -N4 "$f" | tr -d ' ')
    [ -n "$length" ] && [ "$length" -gt 1000000 ] && [ "$length" -lt 2147483648 ] && continue
    stream_case "stream $(basename "$(dirname "$f")")/$(basename "$f")" "$f"
  done
  for f in "$CORPUS"/bundle_walk/*; do
    bundle_case "bundle $(basename "$f")" "$f"
  done
  printf 'member data' >"$work/data"
  text NEXT.TXT nn
  text 5 ns
  for f in "$CORPUS"/size_field/*; do
    text SIZE.DAT sn
    { header "$work/sn" "$f"; digits 64; header "$work/nn" "$work/ns"; printf hello; } >"$work/b"
    bundle_case "size field $(basename "$f")" "$work/b"
  done
  text 11 s11
  for f in "$CORPUS"/dos_names/*; do
    { header "$f" "$work/s11"; cat "$work/data"; header "$work/nn" "$work/ns"; printf hello; } >"$work/b"
    bundle_case "name $(basename "$f")" "$work/b"
    mkdirs SUB
  done
}

rules_cases() {
  local s n
  # Every form of the size field; each member is followed by another, so
  # that where the next header is read shows how the size was taken.
  for s in 123 '12 3' 12A -5 '' 1.5 2.5 3.5 1E2 1e2 1D2 '&H10' '&h1F' '&O17' '&17' '& 17' '&H' \
      2147483647 2147483648 -2147483648 -2147483649 99999999999 2147483647.5 2147483646.5 \
      0.5 .5 -0.5 1.49999 1.50001 '+7' '+-7' '1.2.3' '1E-1' '5E-1' '15E-1' '1E+1' '1E 1' \
      '0000000064' '6.4E1' '64.' ' 6 4' 1E9 1E10; do
    { header_of A.DAT "$s"; digits 200; header_of B.TXT 5; printf hello; } >"$work/b"
    bundle_case "size [$s]" "$work/b"
  done
  # The name rules: 8.3 made, upper-cased, refused names and the run's own.
  for n in '  A.B' LONGNAMEDATA ABCDEFGHI.TX ABCDEFGH.TXTX lower.txt 'A..B' .A 'A:B' 'C:X.TXT' \
      'A+B' 'A;B' 'A[B' 'A*B' 'A?B' 'A"B' VELD.TMP TEMPVELD.TMP veld387.exe Veld.Tmp '\ABS.TXT' \
      '..\X.TXT' 'SUB\' 'SUB\.\C.TXT' './D.TXT' 'SUB/E.TXT' 'SUB\F.TXT' 'NOSUCH\G.TXT' \
      'ABC.' 'SUB\..\H' '.' 'A B.TXT' 'NAME.EXTENSION' CON nul.txt Aux.Dat 'CLOCK$' LPT1.PRN \
      COM4 'SUB\PRN' CONX.TXT LPT4 A.CON 'con.'; do
    { header_of "$n" 11; cat "$work/data"; header_of B.TXT 5; printf hello; } >"$work/b"
    bundle_case "name [$n]" "$work/b"
    mkdirs SUB
  done
  # A header cut short, blanks only, and many members of every kind.
  { header_of A.TXT 3; printf abc; printf 'SHORT.TXT     '; } >"$work/b"
  bundle_case "header cut short" "$work/b"
  printf '%30s' '' >"$work/b"
  bundle_case "blank header" "$work/b"
  : >"$work/b"
  for n in $(seq 1 43); do
    head -c $((n * n * 37 % 20011)) "$SAMPLES/TILES.BIN" >"$work/m"
    { header_of "M$n.DAT" "$(stat -c %s "$work/m")"; cat "$work/m"; } >>"$work/b"
  done
  bundle_case "43 members" "$work/b"
}

damage_cases() {
  local p size at
  mkdir -p "$work/s"
  "$VELD" pack --no-check --stub "$STUB" -o "$work/s/veld387.exe" "$SAMPLES"/* >/dev/null
  tail -c +53951 "$work/s/veld387.exe" >"$work/p"
  size=$(stat -c %s "$work/p")
  stream_case "samples" "$work/p"
  for at in 0 2 4 5 6 100 $((size / 2)) $((size - 1)); do
    head -c "$at" "$work/p" >"$work/t"
    stream_case "samples cut at $at" "$work/t"
  done
  for at in 4 10 1000 $((size / 2)) $((size - 3)); do
    cp "$work/p" "$work/t"
    printf '\x5a' | dd of="$work/t" bs=1 seek="$at" conv=notrunc status=none
    stream_case "samples damaged at $at" "$work/t"
  done
}

files_cases() {
  # Members in folders that exist; existing files, longer and of another
  # case; what an earlier run left in veld.tmp.
  { header_of 'SUB\A.TXT' 5; printf hello; header_of 'SUB/DEEP\B.TXT' 3; printf abc
    header_of CONFIG.INI 104; cat "$SAMPLES/CONFIG.INI"; header_of MIXED.TXT 2; printf hi; } >"$work/b"
  "$VELD" compress -f "$work/b" "$work/stream" >/dev/null
  new_case "members in folders, existing files"
  installers "$work/stream"
  mkdirs SUB/DEEP
  both CONFIG.INI "$SAMPLES/MANUAL.TXT"
  printf 'old contents' >"$work/x"
  both mixed.txt "$work/x"
  : >"$work/empty"
  new_case "no Payload, old veld.tmp"
  installers "$work/empty"
  "$VELD" compress -f "$SAMPLES/README12.TXT" "$work/old" >/dev/null
  both VELD.TMP "$work/old"
  new_case "no Payload, no veld.tmp"
  installers "$work/empty"
}

# --- The runs ------------------------------------------------------------------

dos_run() {  # folder holding T.BAT, tree -> status 0 when the batch ran to its end
  local runner=${DOS_RUN:-}
  [ "$2" != c ] || runner=${DOS_RUN_CPP:-$runner}
  if [ -n "$runner" ]; then
    $runner "$1" T.BAT </dev/null >"$work/dos_run.log" 2>&1 && return
    echo "$runner: $(grep -v "^ *at \|^var " "$work/dos_run.log" | tail -1 | cut -c1-200)"
    return 1
  fi
  printf '%s\n' '[sdl]' 'output=surface' '[cpu]' 'cycles=max' '[mixer]' 'nosound=true' \
    '[speaker]' 'pcspeaker=false' >"$work/dosbox.conf"
  HOME=$work SDL_VIDEODRIVER=dummy timeout 600 \
    dosbox -conf "$work/dosbox.conf" -c "mount c $1" -c "c:" -c "call T.BAT" -c exit \
    >"$work/dosbox.log" 2>&1
}

# The cases in batches of BATCH (default 30) per emulator start; a batch
# whose emulator did not run it to its end runs again from its cases' own
# first state, up to twice.
run_all() {
  local entry c t k tries batch=${BATCH:-30}
  for t in d c; do
    [ -d "$work/$t" ] || continue
    mkdir -p "$work/$t/O"
    rm -rf "$work/$t.orig"
    cp -a "$work/$t" "$work/$t.orig"
    local start=$SECONDS
    for ((k = 0; k < ${#cases[@]}; k += batch)); do
      for entry in "${cases[@]:k:batch}"; do
        c=${entry%%:*}
        printf '%s\r\n' "cd \\$c" "VELD387.EXE >\\O\\$c.TXT" \
          "if errorlevel 255 goto ${c}a" "if errorlevel 2 goto ${c}b" "if errorlevel 1 goto ${c}c" \
          "echo 0 >\\O\\$c.RC" "goto ${c}e" ":${c}a" "echo 255 >\\O\\$c.RC" "goto ${c}e" \
          ":${c}b" "echo other >\\O\\$c.RC" "goto ${c}e" ":${c}c" "echo 1 >\\O\\$c.RC" ":${c}e" "cd \\"
      done >"$work/$t/T.BAT"
      printf '%s\r\n' 'echo done >\O\DONE.TXT' >>"$work/$t/T.BAT"
      for tries in 1 2 3; do
        rm -f "$work/$t/O/DONE.TXT"
        dos_run "$work/$t" "$t" && [ -f "$work/$t/O/DONE.TXT" ] && break
        echo "batch from case $((k + 1)) ($t): the emulator did not run it to its end (try $tries)"
        [ "$tries" -lt 3 ] || fail "batch from case $((k + 1)) ($t) never ran to its end"
        for entry in "${cases[@]:k:batch}"; do
          c=${entry%%:*}
          rm -rf "${work:?}/$t/$c" "$work/$t/O/$c".*
          cp -a "$work/$t.orig/$c" "$work/$t/$c"
        done
      done
    done
    echo "DOS run of ${#cases[@]} cases ($t): $((SECONDS - start)) s"
  done
  for entry in "${cases[@]}"; do
    c=${entry%%:*}
    (cd "$work/l/$c" && { rc=0; ./veld387.exe </dev/null >"$work/l/$c.TXT" 2>&1 || rc=$?; echo $rc >"$work/l/$c.RC"; })
  done
}

# The Linux console masks 127 and the C1 codes in header lines, the DOS
# console shows them as code-page letters: the same masking on both.
shown() { tr -d '\r' <"$1" | LC_ALL=C sed 's/\xc2[\x80-\x9f]/?/g; s/[\x7f-\x9f]/?/g'; }
files_of() {  # folder: upper-case names, sizes and digests
  (cd "$1" && find . -type f ! -iname veld387.exe -printf '%P\n' | LC_ALL=C sort | while read -r f; do
    printf '%s %s\n' "$(printf '%s' "$f" | tr 'a-z' 'A-Z')" "$(md5sum <"$f" | cut -c1-32)"
  done)
}
# Whether the Linux run showed a member name that DOS treats its own way.
dos_named() {  # linux console text
  tr -d '\r' <"$1" | LC_ALL=C awk 'x && !/in module DECOMP/ && length($0) >= 12 {
      n = substr($0, 1, 12); sub(/^ +/, "", n); sub(/ +$/, "", n)
      if (n ~ /[\177-\377?]/ || n ~ / /) found = 1 }
    /Going into Extract/ { x = 1 } END { exit !found }'
}
same_dos() {  # case: the C++ DOS stub's run gives the very same
  local c=$1 what=$2
  cmp -s "$work/d/O/$c.RC" "$work/c/O/$c.RC" || fail "$what: exit status of the C++ DOS stub differs"
  cmp -s "$work/d/O/$c.TXT" "$work/c/O/$c.TXT" ||
    fail "$what: console text of the C++ DOS stub differs: $(cmp "$work/d/O/$c.TXT" "$work/c/O/$c.TXT" | head -c 300)"
  cmp -s <(files_of "$work/d/$c") <(files_of "$work/c/$c") || fail "$what: files of the C++ DOS stub differ"
}
skipped=0
compare_all() {
  local entry c what
  for entry in "${cases[@]}"; do
    c=${entry%%:*}
    what=${entry#*:}
    [ -z "${STUB_CPP:-}" ] || same_dos "$c" "$what"
    if dos_named "$work/l/$c.TXT"; then
      [ -z "${VERBOSE:-}" ] || echo "left out: $what"
      skipped=$((skipped + 1))
      continue
    fi
    local ds ls
    ds=$(tr -d ' \r\n' <"$work/d/O/$c.RC" 2>/dev/null || echo none)
    ls=$(cat "$work/l/$c.RC")
    [ "$ds" == "$ls" ] || fail "$what: exit status $ds on DOS, $ls on Linux"
    cmp -s <(shown "$work/d/O/$c.TXT") <(shown "$work/l/$c.TXT") ||
      fail "$what: console text differs: $(diff <(shown "$work/d/O/$c.TXT") <(shown "$work/l/$c.TXT") | head -c 600)"
    cmp -s <(files_of "$work/d/$c") <(files_of "$work/l/$c") ||
      fail "$what: files differ: $(diff <(files_of "$work/d/$c") <(files_of "$work/l/$c") | head -c 600)"
  done
}

for g in "${groups[@]}"; do
  case $g in
    corpus) corpus_cases ;;
    rules) rules_cases ;;
    damage) damage_cases ;;
    files) files_cases ;;
    readonly) ;;
    *) echo "unknown group $g"; exit 2 ;;
  esac
done
if [ ${#cases[@]} -gt 0 ]; then
  run_all
  compare_all
fi

# Read-only files: DOSBox honours no read-only attribute, so the files are
# made read-only by a read-only bind mount of each, for both runs. Only
# Debian's DOSBox works on the host's files themselves, so it runs these
# whatever DOS_RUN says.
if [[ " ${groups[*]} " == *" readonly "* ]]; then
  DOS_RUN= DOS_RUN_CPP=
  if ! command -v dosbox >/dev/null; then
    echo "readonly: needs Debian's dosbox (skipped)"
  elif [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "readonly: needs root for a private mount (skipped)"
  else
    cases=()
    rm -rf "$work/d" "$work/c" "$work/l"
    { header_of A.TXT 5; printf hello; header_of B.TXT 3; printf abc; } >"$work/b"
    "$VELD" compress -f "$work/b" "$work/stream" >/dev/null
    new_case "read-only member file"
    installers "$work/stream"
    printf 'keep' >"$work/x"
    both A.TXT "$work/x"
    ro=($(trees | sed 's|$|/A.TXT|'))
    new_case "read-only empty member file, size 0"
    { header_of A.TXT 0; header_of B.TXT 3; printf abc; } >"$work/b"
    "$VELD" compress -f "$work/b" "$work/stream" >/dev/null
    installers "$work/stream"
    : >"$work/x"
    both A.TXT "$work/x"
    ro+=($(trees | sed 's|$|/A.TXT|'))
    new_case "read-only TempVeld.tmp"
    installers "$work/stream"
    printf 'old' >"$work/x"
    both TEMPVELD.TMP "$work/x"
    ro+=($(trees | sed 's|$|/TEMPVELD.TMP|'))
    new_case "read-only veld.tmp"
    installers "$work/stream"
    both VELD.TMP "$work/x"
    ro+=($(trees | sed 's|$|/VELD.TMP|'))
    new_case "read-only veld387.exe"
    installers "$work/stream"
    ro+=("$dos/VELD387.EXE" "$lin/veld387.exe")
    [ -z "${STUB_CPP:-}" ] || ro+=("$cpp/VELD387.EXE")
    export work DOS_RUN DOS_RUN_CPP STUB STUB_CPP
    export -f run_all dos_run fail
    binds=""
    for f in "${ro[@]}"; do binds+="mount --bind '$f' '$f'; mount -o remount,bind,ro '$f'; "; done
    unshare -m bash -c "set -e; $binds failures=0; cases=($(printf "'%s' " "${cases[@]}")); run_all; exit \$failures" ||
      failures=$((failures + 1))
    # A read-only medium: DOS says what it says of a read-only file.
    for entry in "${cases[@]}"; do
      sed -i 's|Permission denied in|Path/File access error in|' "$work/l/${entry%%:*}.TXT"
    done
    compare_all
  fi
fi

echo "cases compared; $skipped left out of the Linux comparison for names DOS treats its own way"
[ "$failures" -eq 0 ] || exit 1
echo ok
