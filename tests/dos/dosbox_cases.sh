#!/usr/bin/env bash
# The DOS installer run for real in DOSBox, one case per call:
#   bash dosbox_cases.sh CASE
# The environment names the programs: STUB (decomp-dos.exe), TOOLS (the
# folder of SCREEN.EXE, the screen reader, and PROBE.EXE, the face's
# probe), MAKER (installer_maker), PAYLOAD (drill_payload, for member data),
# DECOMP (the Linux installer, whose console text a DOS run must match),
# VELD and SAMPLES (the tool and the demo's member files); TARGET, the
# --target that packs STUB (default dos).
# Exit 77 (skip) without dosbox, or without root where a case needs a
# private mount.
#
# DOSBox 0.74 runs headless with the dummy video driver. A batch file
# (CR LF lines) runs the installer with its output redirected and keeps the
# exit status through an `if errorlevel` chain; everything is read back
# from the host afterwards. Every run is guarded by a timeout: a run that
# waits for a key never gets one.
set -euo pipefail

case_name=${1:?case}
command -v dosbox >/dev/null || { echo "dosbox is not installed"; exit 77; }
for v in STUB TOOLS MAKER PAYLOAD DECOMP VELD SAMPLES; do
  [ -n "${!v:-}" ] || { echo "$v is not set"; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/d"
# shellcheck source=../support/stub_cases.sh
source "$(dirname "$0")/../support/stub_cases.sh"

# A batch file with DOS line ends, one argument a line; a line
# "#status FILE TAG" becomes the chain that keeps the exit status just
# before it (0, 1, 255 or other) in FILE, its labels made unique by TAG.
dos_text() {
  local file=$1 line f tag
  shift
  for line in "$@"; do
    if [[ $line == '#status '* ]]; then
      read -r _ f tag <<<"$line"
      printf '%s\n' \
        "if errorlevel 255 goto ${tag}255" "if errorlevel 2 goto ${tag}x" \
        "if errorlevel 1 goto ${tag}1" "echo 0 >$f" "goto ${tag}end" ":${tag}255" \
        "echo 255 >$f" "goto ${tag}end" ":${tag}1" "echo 1 >$f" "goto ${tag}end" \
        ":${tag}x" "echo other >$f" ":${tag}end"
    else
      printf '%s\n' "$line"
    fi
  done | sed 's/$/\r/' >"$file"
}

# DOSBox with the given -c commands, then exit.
run_dosbox() {
  printf '%s\n' '[sdl]' 'output=surface' '[cpu]' 'cycles=max' '[mixer]' 'nosound=true' \
    '[speaker]' 'pcspeaker=false' >"$work/dosbox.conf"
  local args=() c
  for c in "$@"; do args+=(-c "$c"); done
  local start=$SECONDS
  if ! HOME=$work SDL_VIDEODRIVER=dummy timeout 120 \
      dosbox -conf "$work/dosbox.conf" "${args[@]}" -c exit >"$work/dosbox.log" 2>&1; then
    fail "dosbox did not finish (a run waiting for a key?)"
    cat "$work/dosbox.log"
  fi
  echo "dosbox run: $((SECONDS - start)) s"
}

status_of() { tr -d ' \r\n' <"$1" 2>/dev/null || echo none; }

# Files left in a folder, one per line, without the batch's own.
files_in() {
  (cd "$1" && find . -type f | sed 's|^\./||' | grep -v -E '^(T\.BAT|OUT\.TXT|RC\.TXT)$' |
    LC_ALL=C sort | tr '\n' ' ')
}

case $case_name in
mz_image)
  # The header's page count and last-page size cover the image only; the
  # image is the whole stub and ends before the Payload at 53950.
  read -r cblp cp < <(od -An -tu2 -j2 -N4 "$STUB")
  size=$(( (cp - 1) * 512 + (cblp == 0 ? 512 : cblp) ))
  expect_eq "MZ signature" "MZ" "$(head -c 2 "$STUB")"
  expect_eq "image size from the header" "$(stat -c %s "$STUB")" "$size"
  [ "$size" -lt 53950 ] || fail "image of $size bytes reaches the Payload at 53950"
  echo "DOS stub: $size bytes"
  ;;

face)
  # The face's file operations on DOS itself, one probe run per step.
  cp "$TOOLS/PROBE.EXE" "$work/c/PROBE.EXE"
  head -c 100 /dev/zero | tr '\0' a >"$work/c/HUNDRED.DAT"
  head -c 50 /dev/zero | tr '\0' b >"$work/c/LONG.DAT"
  head -c 50 /dev/zero | tr '\0' c >"$work/c/TRUNC.DAT"
  dos_text "$work/c/T.BAT" "@echo off" "PROBE.EXE a >>OUT.TXT" "PROBE.EXE b >>OUT.TXT" \
    "PROBE.EXE c >>OUT.TXT" "PROBE.EXE d >>OUT.TXT" "PROBE.EXE e >>OUT.TXT" \
    "PROBE.EXE f >>OUT.TXT" "PROBE.EXE g >>OUT.TXT" "copy NEW.DAT KEPT.DAT >NUL" \
    "PROBE.EXE h >>OUT.TXT" "PROBE.EXE i >>OUT.TXT" "PROBE.EXE j >>OUT.TXT"
  run_dosbox "mount c $work/c" "c:" "call T.BAT"
  expected=(
    "size 100" "left -100" "read 0" "read 12" "read 0" "next 1" "next 3" "size 25" "close 0" "end 0"
    "fail 55" "fail 53" "open 10" "open 11" "open 12" "open 13" "fail 67" "fail 64" "fail 55"
    "fail 76" "deleted 1" "end 0" "fail 55" "fail 55")
  expect_eq "probe lines" "$(printf '%s\r\n' "${expected[@]}")" "$(cat "$work/c/OUT.TXT")"
  expect_eq "HUNDRED.DAT" "0123456789$(head -c 90 /dev/zero | tr '\0' a)" \
    "$(cat "$work/c/HUNDRED.DAT")"
  expect_eq "LONG.DAT" "$(head -c 20 /dev/zero | tr '\0' b)01234" "$(cat "$work/c/LONG.DAT")"
  expect_eq "TRUNC.DAT" "012" "$(cat "$work/c/TRUNC.DAT")"
  expect_eq "files left" "ABCDEFGH.IJK F10.DAT F11.DAT F12.DAT F13.DAT HUNDRED.DAT KEPT.DAT LONG.DAT PROBE.EXE TRUNC.DAT " \
    "$(files_in "$work/c")"
  expect_eq "created empty" "0 0" "$(stat -c %s "$work/c/ABCDEFGH.IJK" "$work/c/KEPT.DAT" | xargs)"
  ;;

complete)
  # A member over 64 KB, an empty one, names that fill the field (one
  # written as 8.3 with a dot put in), a member in a folder that exists.
  mkdir -p "$work/c/SUB" "$work/m"
  gen 150000 random 1 "$work/m/big"
  : >"$work/m/empty"
  gen 3000 text 2 "$work/m/text"
  gen 700 text 3 "$work/m/long"
  gen 400 text 4 "$work/m/sub"
  "$MAKER" "$work/c/VELD387.EXE" "$STUB" "BIG.BIN=$work/m/big" "EMPTY.DAT=$work/m/empty" \
    "README12.TXT=$work/m/text" "LONGNAMEDATA=$work/m/long" "SUB\\NOTE.TXT=$work/m/sub"
  dos_text "$work/c/T.BAT" "VELD387.EXE >OUT.TXT" "#status RC.TXT a"
  run_dosbox "mount c $work/c" "c:" "call T.BAT"
  expect_eq "exit status" 0 "$(status_of "$work/c/RC.TXT")"
  expect_eq "console text" "$(linux_text "$work/c/VELD387.EXE" SUB)" "$(cat "$work/c/OUT.TXT")"
  expect_eq "files left" "BIG.BIN EMPTY.DAT LONGNAME.DAT README12.TXT SUB/NOTE.TXT VELD387.EXE " \
    "$(files_in "$work/c")"
  for pair in BIG.BIN:big EMPTY.DAT:empty README12.TXT:text LONGNAME.DAT:long SUB/NOTE.TXT:sub; do
    cmp -s "$work/c/${pair%%:*}" "$work/m/${pair#*:}" || fail "${pair%%:*} differs from its member"
  done
  ;;

veld_pack)
  # What a user does: veld packs the samples for DOS, DOS runs the result,
  # and veld reads the same installer on the host.
  "$VELD" pack --target "${TARGET:-dos}" -o "$work/c/VELD387.EXE" "$SAMPLES"/* >/dev/null
  head -c "$(stat -c %s "$STUB")" "$work/c/VELD387.EXE" | cmp -s - "$STUB" ||
    fail "the DOS stub is not in front"
  "$VELD" test "$work/c/VELD387.EXE" >/dev/null || fail "veld test calls the DOS installer unsound"
  dos_text "$work/c/T.BAT" "VELD387.EXE >OUT.TXT" "#status RC.TXT a"
  run_dosbox "mount c $work/c" "c:" "call T.BAT"
  expect_eq "exit status" 0 "$(status_of "$work/c/RC.TXT")"
  for f in "$SAMPLES"/*; do
    cmp -s "$f" "$work/c/$(basename "$f")" || fail "$(basename "$f") differs from the sample"
  done
  ;;

stub_alone)
  cp "$STUB" "$work/c/VELD387.EXE"
  dos_text "$work/c/T.BAT" "VELD387.EXE >OUT.TXT" "#status RC.TXT a"
  run_dosbox "mount c $work/c" "c:" "call T.BAT"
  expect_eq "exit status" 1 "$(status_of "$work/c/RC.TXT")"
  expect_eq "console text" "$(printf 'Decompressing VELD Demo files...\r\n\r\nUnable to read veld.tmp\r')" \
    "$(cat "$work/c/OUT.TXT")"
  expect_eq "files left" "TEMPVELD.TMP VELD.TMP VELD387.EXE " "$(files_in "$work/c")"
  ;;

dos_version)
  # Below DOS 3.0 one line and exit status 1 before any file is touched;
  # from 3.0 on the run goes ahead (here the stub alone).
  cp "$STUB" "$work/c/VELD387.EXE"
  dos_text "$work/c/T.BAT" "ver set 2 11" "VELD387.EXE >OUT.TXT" "#status RC.TXT a" \
    "dir /b *.TMP >TMPS.TXT" \
    "ver set 3 0" "VELD387.EXE >OUT3.TXT" "#status RC3.TXT b"
  run_dosbox "mount c $work/c" "c:" "call T.BAT"
  expect_eq "exit status, DOS 2.11" 1 "$(status_of "$work/c/RC.TXT")"
  expect_eq "console text, DOS 2.11" "$(printf 'This installer needs DOS 3.0 or later.\r')" "$(cat "$work/c/OUT.TXT")"
  ! grep -qi tmp "$work/c/TMPS.TXT" || fail "DOS 2.11 left files: $(cat "$work/c/TMPS.TXT")"
  expect_eq "exit status, DOS 3.0" 1 "$(status_of "$work/c/RC3.TXT")"
  expect_eq "console text, DOS 3.0" "$(printf 'Decompressing VELD Demo files...\r\n\r\nUnable to read veld.tmp\r')" \
    "$(cat "$work/c/OUT3.TXT")"
  rm "$work/c/OUT3.TXT" "$work/c/RC3.TXT" "$work/c/TMPS.TXT"
  expect_eq "files left" "TEMPVELD.TMP VELD.TMP VELD387.EXE " "$(files_in "$work/c")"
  ;;

full_disk)
  # A 720 KB floppy: the installer, "veld.tmp" and the decoded Bundle fit,
  # the member itself does not. The console text goes to the host folder
  # (D:); standard input stays the console, so a prompt would hang.
  gen 500000 zero 0 "$work/zero"
  "$MAKER" "$work/VELD387.EXE" "$STUB" "ZERO.DAT=$work/zero"
  mkfs.fat -C "$work/floppy.img" 720 >/dev/null
  mcopy -i "$work/floppy.img" "$work/VELD387.EXE" ::/
  dos_text "$work/d/T.BAT" "A:" "VELD387.EXE >D:\\OUT.TXT" "#status D:\RC.TXT a"
  run_dosbox "imgmount a $work/floppy.img -t floppy" "mount d $work/d" "d:" "call T.BAT"
  expect_eq "exit status" 255 "$(status_of "$work/d/RC.TXT")"
  out=$(cat "$work/d/OUT.TXT")
  end_re=$'\r\nZERO\\.DAT +500000 +\r\n\r\nDisk full in module DECOMP   at address 1F4A:0276\r$'
  [[ $out =~ $end_re ]] ||
    fail "no member line and report at the end of the console text: ${out: -200}"
  [[ $out != *"Hit any key"* ]] || fail "the key prompt was shown with the output redirected"
  left=$(mdir -i "$work/floppy.img" -b ::/ | LC_ALL=C sort | tr '\n' ' ')
  expect_eq "files left" "::/TEMPVELD.TMP ::/VELD387.EXE ::/ZERO.DAT " "$left"
  ;;

readonly_bundle)
  # DOSBox 0.74 neither sets the read-only attribute nor honours one found
  # on a disk image, so the file is made read-only on the host: a
  # read-only bind mount of itself, which makes DOS's Create File fail
  # just as the attribute does on DOS.
  if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "needs root for a private mount"
    exit 77
  fi
  gen 1000 text 5 "$work/m1"
  "$MAKER" "$work/c/VELD387.EXE" "$STUB" "A.TXT=$work/m1"
  echo old >"$work/c/TEMPVELD.TMP"
  dos_text "$work/c/T.BAT" "VELD387.EXE >OUT.TXT" "#status RC.TXT a"
  c=$work/c/TEMPVELD.TMP
  export -f run_dosbox fail
  unshare -m bash -c "set -e; mount --bind '$c' '$c'; mount -o remount,bind,ro '$c'
    work='$work'; failures=0; run_dosbox 'mount c $work/c' 'c:' 'call T.BAT'; exit \$failures" ||
    failures=$((failures + 1))
  expect_eq "exit status" 1 "$(status_of "$work/c/RC.TXT")"
  expect_eq "console text" "$(printf "Decompressing VELD Demo files...\r\nCouldn't open TempVeld.tmp\r")" \
    "$(cat "$work/c/OUT.TXT")"
  expect_eq "read-only file kept" old "$(cat "$work/c/TEMPVELD.TMP")"
  expect_eq "files left" "TEMPVELD.TMP VELD.TMP VELD387.EXE " "$(files_in "$work/c")"
  ;;

redirected)
  # A failure report (a member in a folder that does not exist) with only
  # one side redirected ends without the key prompt: first standard input
  # from a file, the console text then read off the screen; then standard
  # output to a file, with the keyboard left as it is.
  gen 100 text 6 "$work/m1"
  "$MAKER" "$work/c/VELD387.EXE" "$STUB" "NOSUCH\\X.TXT=$work/m1"
  cp "$TOOLS/SCREEN.EXE" "$work/c/SCREEN.EXE"
  dos_text "$work/c/KEYS.TXT" "xyz"
  dos_text "$work/c/T.BAT" "@echo off" "VELD387.EXE <KEYS.TXT" "#status RC1.TXT a" \
    "SCREEN.EXE >SCREEN.TXT" "VELD387.EXE >OUT.TXT" "#status RC2.TXT b"
  run_dosbox "mount c $work/c" "c:" "call T.BAT"
  report="Path not found in module DECOMP   at address 1F4A:0204"
  expect_eq "exit status, input redirected" 255 "$(status_of "$work/c/RC1.TXT")"
  expect_eq "exit status, output redirected" 255 "$(status_of "$work/c/RC2.TXT")"
  # The extraction cleared the screen: its header line is the top row.
  screen=$(tr -d '\r' <"$work/c/SCREEN.TXT")
  [[ $(head -n 3 <<<"$screen") =~ ^'NOSUCH\X.TXT'\ +100$'\n\n'"$report"$ ]] ||
    fail "screen, input redirected: $screen"
  [[ $screen != *"Hit any key"* ]] || fail "the key prompt was shown with the input redirected"
  out=$(tr -d '\r' <"$work/c/OUT.TXT")
  [[ $out == *"$report" ]] || fail "no report at the end of the redirected output: $out"
  [[ $out != *"Hit any key"* ]] || fail "the key prompt was shown with the output redirected"
  ;;

large_payload)
  # A Payload of 700 KB, more than DOS has memory for: the run succeeds
  # only when DOS loads the image alone. From a FAT floppy of 2.88 MB.
  gen 700000 random 7 "$work/noise"
  "$MAKER" "$work/VELD387.EXE" "$STUB" "NOISE.RND=$work/noise"
  mkfs.fat -C "$work/floppy.img" 2880 >/dev/null
  mcopy -i "$work/floppy.img" "$work/VELD387.EXE" ::/
  dos_text "$work/d/T.BAT" "A:" "VELD387.EXE >D:\\OUT.TXT" "#status D:\RC.TXT a"
  run_dosbox "imgmount a $work/floppy.img -t floppy" "mount d $work/d" "d:" "call T.BAT"
  expect_eq "exit status" 0 "$(status_of "$work/d/RC.TXT")"
  expect_eq "console text" "$(linux_text "$work/VELD387.EXE")" "$(cat "$work/d/OUT.TXT")"
  mcopy -i "$work/floppy.img" ::/NOISE.RND "$work/out.rnd" || fail "no NOISE.RND on the floppy"
  cmp -s "$work/out.rnd" "$work/noise" || fail "NOISE.RND differs from its member"
  left=$(mdir -i "$work/floppy.img" -b ::/ | LC_ALL=C sort | tr '\n' ' ')
  expect_eq "files left" "::/NOISE.RND ::/VELD387.EXE " "$left"
  ;;

*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "ok"
