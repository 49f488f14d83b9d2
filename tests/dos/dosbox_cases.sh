#!/usr/bin/env bash
# A DOS installer stub run for real in DOSBox-X, one case at one processor
# type per call:
#   bash dosbox_cases.sh CASE
# The environment names the programs: STUB (the DOS stub under test),
# CPUTYPE (8086, 286, 386 or 486), SCREEN (SCREEN.COM, the screen reader),
# TOOLS (the folder of PROBE.EXE, the C++ face's probe), MAKER
# (installer_maker), PAYLOAD (drill_payload, for member data), DECOMP (the
# Linux installer, whose console text a DOS run must match), VELD and
# SAMPLES (the tool and the demo's member files); TARGET, when set, is
# the `veld pack --target` that makes STUB's installers (else --stub).
# Exit 77 (skip) without node or the npm packages of this folder.
#
# tests/dos/dosbox_x.mjs runs DOSBox-X headless (core=normal, the given
# cputype) over a folder that becomes drive C:. A batch file (CR LF lines)
# runs the installer with its output redirected and keeps its exit status
# ("#status FILE"); everything is read back from the folder afterwards.
# Floppy images made with mtools sit in that folder and are mounted as A:
# for a full disk. Every run is guarded by a timeout: a run that waits for
# a key never gets one. DOSBox 0.74 stays for the one thing only it does
# here (readonly_bundle). KEEP=1 keeps the scratch folder.
set -euo pipefail

case_name=${1:?case}
here=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null || { echo "node is not installed"; exit 77; }
[ -d "$here/node_modules/emulators" ] ||
  { echo "no DOSBox-X: run 'npm ci' in tests/dos (scripts/need.sh test does)"; exit 77; }
for v in STUB CPUTYPE; do
  [ -n "${!v:-}" ] || { echo "$v is not set"; exit 2; }
done

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/c"
# shellcheck source=../support/stub_cases.sh
source "$here/../support/stub_cases.sh"

# A batch file with DOS line ends, one argument a line.
dos_text() {
  local file=$1
  shift
  printf '%s\n' "$@" | sed 's/$/\r/' >"$file"
}

# DOSBox-X over $work/c running its T.BAT; extra options go to the runner.
# The emulator reads its standard input at times: never a shared one. A
# program that waits for a key inside DOS keeps the runner from its own
# timeout, so a watchdog ends it.
run_dos() {
  local t=${DOS_TIMEOUT:-120}
  if ! timeout -k 5 $((t + 30)) node "$here/dosbox_x.mjs" --cputype "$CPUTYPE" ${DOS_CYCLES:+--cycles $DOS_CYCLES} --timeout "$t" \
      --console "$work/console.txt" "$@" "$work/c" T.BAT </dev/null 2>"$work/runner.err"; then
    fail "DOSBox-X did not finish: $(grep -v "^ *at \\|^var " "$work/runner.err" | cut -c1-300 | tail -n 8)"
  fi
}

status_of() { tr -d ' \r\n' <"$1" 2>/dev/null || echo none; }

# Files left in a folder, one per line, without the batch's own.
files_in() {
  (cd "$1" && find . -type f | sed 's|^\./||' |
    grep -v -E '^(T\.BAT|OUT[0-9]*\.TXT|RC[0-9]*\.TXT|FLOPPY\.IMG)$' | LC_ALL=C sort | tr '\n' ' ')
}

# A FAT floppy image of SIZE KB in C: holding the given files.
floppy() {  # size file...
  mkfs.fat -C "$work/c/FLOPPY.IMG" "$1" >/dev/null
  shift
  mcopy -i "$work/c/FLOPPY.IMG" "$@" ::/
}
floppy_files() { mdir -i "$work/c/FLOPPY.IMG" -b ::/ | LC_ALL=C sort | tr '\n' ' '; }
# The batch lines that run the installer from the floppy, output on C:.
from_floppy=("imgmount a FLOPPY.IMG -t floppy" "a:" "VELD387.EXE >C:\\OUT.TXT"
  "#status C:\\RC.TXT" "c:" "imgmount -u a")

# The stub's installer for the given NAME=FILE members.
make_installer() {  # out member...
  "$MAKER" "$1" "$STUB" "${@:2}"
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
  # The C++ face's file operations on DOS itself, one probe run per step.
  cp "$TOOLS/PROBE.EXE" "$work/c/PROBE.EXE"
  head -c 100 /dev/zero | tr '\0' a >"$work/c/HUNDRED.DAT"
  head -c 50 /dev/zero | tr '\0' b >"$work/c/LONG.DAT"
  head -c 50 /dev/zero | tr '\0' c >"$work/c/TRUNC.DAT"
  dos_text "$work/c/T.BAT" "@echo off" "PROBE.EXE a >>OUT.TXT" "PROBE.EXE b >>OUT.TXT" \
    "PROBE.EXE c >>OUT.TXT" "PROBE.EXE d >>OUT.TXT" "PROBE.EXE e >>OUT.TXT" \
    "PROBE.EXE f >>OUT.TXT" "PROBE.EXE g >>OUT.TXT" "copy NEW.DAT KEPT.DAT >NUL" \
    "PROBE.EXE h >>OUT.TXT" "PROBE.EXE i >>OUT.TXT" "PROBE.EXE j >>OUT.TXT"
  run_dos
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
  make_installer "$work/c/VELD387.EXE" "BIG.BIN=$work/m/big" "EMPTY.DAT=$work/m/empty" \
    "README12.TXT=$work/m/text" "LONGNAMEDATA=$work/m/long" "SUB\\NOTE.TXT=$work/m/sub"
  dos_text "$work/c/T.BAT" "VELD387.EXE >OUT.TXT" "#status RC.TXT"
  run_dos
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
  if [ -n "${TARGET:-}" ]; then
    "$VELD" pack --target "$TARGET" -o "$work/c/VELD387.EXE" "$SAMPLES"/* >/dev/null
  else
    "$VELD" pack --stub "$STUB" -o "$work/c/VELD387.EXE" "$SAMPLES"/* >/dev/null
  fi
  head -c "$(stat -c %s "$STUB")" "$work/c/VELD387.EXE" | cmp -s - "$STUB" ||
    fail "the DOS stub is not in front"
  "$VELD" test "$work/c/VELD387.EXE" >/dev/null || fail "veld test calls the DOS installer unsound"
  dos_text "$work/c/T.BAT" "VELD387.EXE >OUT.TXT" "#status RC.TXT"
  run_dos
  expect_eq "exit status" 0 "$(status_of "$work/c/RC.TXT")"
  expect_eq "console text" "$(linux_text "$work/c/VELD387.EXE")" "$(cat "$work/c/OUT.TXT")"
  for f in "$SAMPLES"/*; do
    cmp -s "$f" "$work/c/$(basename "$f")" || fail "$(basename "$f") differs from the sample"
  done
  ;;

stub_alone)
  cp "$STUB" "$work/c/VELD387.EXE"
  dos_text "$work/c/T.BAT" "VELD387.EXE >OUT.TXT" "#status RC.TXT"
  run_dos
  expect_eq "exit status" 1 "$(status_of "$work/c/RC.TXT")"
  expect_eq "console text" "$(printf 'Decompressing VELD Demo files...\r\n\r\nUnable to read veld.tmp\r')" \
    "$(cat "$work/c/OUT.TXT")"
  expect_eq "files left" "TEMPVELD.TMP VELD.TMP VELD387.EXE " "$(files_in "$work/c")"
  ;;

dos_version)
  # Below DOS 3.0 one line and exit status 1 before any file is touched;
  # from 3.0 on the run goes ahead (here the stub alone).
  cp "$STUB" "$work/c/VELD387.EXE"
  dos_text "$work/c/T.BAT" "ver set 2 11" "VELD387.EXE >OUT.TXT" "#status RC.TXT" \
    "dir /b *.TMP >TMPS.TXT" \
    "ver set 3 0" "VELD387.EXE >OUT3.TXT" "#status RC3.TXT"
  run_dos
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
  # the member itself does not. The console text goes to C:; standard
  # input stays the console, so a prompt would hang.
  gen 500000 zero 0 "$work/zero"
  make_installer "$work/VELD387.EXE" "ZERO.DAT=$work/zero"
  floppy 720 "$work/VELD387.EXE"
  dos_text "$work/c/T.BAT" "${from_floppy[@]}"
  run_dos
  expect_eq "exit status" 255 "$(status_of "$work/c/RC.TXT")"
  out=$(cat "$work/c/OUT.TXT")
  end_re=$'\r\nZERO\\.DAT +500000 +\r\n\r\nDisk full in module DECOMP   at address 1F4A:0276\r$'
  [[ $out =~ $end_re ]] ||
    fail "no member line and report at the end of the console text: ${out: -200}"
  [[ $out != *"Hit any key"* ]] || fail "the key prompt was shown with the output redirected"
  expect_eq "files left" "::/TEMPVELD.TMP ::/VELD387.EXE ::/ZERO.DAT " "$(floppy_files)"
  ;;

old_processor)
  # A processor the stub does not run on (CPUTYPE): one line and exit
  # status 1 before any file is touched.
  gen 100 text 8 "$work/m1"
  make_installer "$work/c/VELD387.EXE" "A.TXT=$work/m1"
  dos_text "$work/c/T.BAT" "VELD387.EXE >OUT.TXT" "#status RC.TXT"
  run_dos
  expect_eq "exit status" 1 "$(status_of "$work/c/RC.TXT")"
  expect_eq "console text" "$(printf 'This installer needs an 80386 or later processor.\r')" \
    "$(cat "$work/c/OUT.TXT")"
  expect_eq "files left" "VELD387.EXE " "$(files_in "$work/c")"
  ;;

device_names)
  # A member named like a DOS device is refused after its header line with
  # the failure report, as the Linux installer refuses it, and nothing is
  # written into the device (CON would show it, NUL swallow it, AUX wait
  # for a serial port). One installer per device, each in its own folder.
  gen 300 text 10 "$work/m1"
  gen 200 text 11 "$work/m2"
  lines=() n=0
  for d in CON nul.txt Aux.Dat CLOCK\$ LPT1.PRN COM4; do
    n=$((n + 1))
    mkdir -p "$work/c/D$n"
    make_installer "$work/c/D$n/VELD387.EXE" "A.TXT=$work/m1" "$d=$work/m2"
    lines+=("cd D$n" "VELD387.EXE >OUT.TXT" "#status RC.TXT" "cd ..")
  done
  dos_text "$work/c/T.BAT" "${lines[@]}"
  run_dos
  for f in "$work"/c/D*; do
    expect_eq "$(basename "$f"): exit status" 255 "$(status_of "$f/RC.TXT")"
    expect_eq "$(basename "$f"): console text" "$(linux_text "$f/VELD387.EXE")" "$(cat "$f/OUT.TXT")"
    expect_eq "$(basename "$f"): files left" "A.TXT TEMPVELD.TMP VELD387.EXE " "$(files_in "$f")"
    cmp -s "$f/A.TXT" "$work/m1" || fail "$(basename "$f"): A.TXT differs from its member"
  done
  ;;

bundle_uncreatable)
  # "TempVeld.tmp" cannot be created: a folder of that name is there.
  # (DOSBox-X's Create File ignores the read-only attribute, which DOS
  # honours; readonly_bundle checks that on DOSBox 0.74.)
  gen 100 text 5 "$work/m1"
  make_installer "$work/VELD387.EXE" "A.TXT=$work/m1"
  floppy 1440 "$work/VELD387.EXE"
  mmd -i "$work/c/FLOPPY.IMG" ::/TEMPVELD.TMP
  dos_text "$work/c/T.BAT" "${from_floppy[@]}"
  run_dos
  expect_eq "exit status" 1 "$(status_of "$work/c/RC.TXT")"
  expect_eq "console text" "$(printf "Decompressing VELD Demo files...\r\nCouldn't open TempVeld.tmp\r")" \
    "$(cat "$work/c/OUT.TXT")"
  expect_eq "files left" "::/TEMPVELD.TMP/ ::/VELD.TMP ::/VELD387.EXE " "$(floppy_files)"
  ;;

readonly_bundle)
  # A read-only "TempVeld.tmp" already there, on DOSBox 0.74 at its own
  # processor type: it neither sets the read-only attribute nor honours
  # one found on a disk image, so the file is made read-only on the host:
  # a read-only bind mount of itself, which makes DOS's Create File fail
  # just as the attribute does on DOS.
  command -v dosbox >/dev/null || { echo "dosbox is not installed"; exit 77; }
  if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "needs root for a private mount"
    exit 77
  fi
  gen 1000 text 5 "$work/m1"
  make_installer "$work/c/VELD387.EXE" "A.TXT=$work/m1"
  echo old >"$work/c/TEMPVELD.TMP"
  dos_text "$work/c/T.BAT" "VELD387.EXE >OUT.TXT" "if errorlevel 2 goto end" \
    "if errorlevel 1 echo 1 >RC.TXT" ":end"
  printf '%s\n' '[sdl]' 'output=surface' '[cpu]' 'cycles=max' '[mixer]' 'nosound=true' \
    '[speaker]' 'pcspeaker=false' >"$work/dosbox.conf"
  c=$work/c/TEMPVELD.TMP
  unshare -m bash -c "set -e; mount --bind '$c' '$c'; mount -o remount,bind,ro '$c'
    HOME='$work' SDL_VIDEODRIVER=dummy timeout 120 dosbox -conf '$work/dosbox.conf' \
      -c 'mount c $work/c' -c c: -c 'call T.BAT' -c exit >'$work/dosbox.log' 2>&1" ||
    { fail "dosbox did not finish (a run waiting for a key?)"; cat "$work/dosbox.log"; }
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
  make_installer "$work/c/VELD387.EXE" "NOSUCH\\X.TXT=$work/m1"
  cp "$SCREEN" "$work/c/SCREEN.COM"
  dos_text "$work/c/KEYS.TXT" "xyz"
  dos_text "$work/c/T.BAT" "@echo off" "VELD387.EXE <KEYS.TXT" "#status RC1.TXT" \
    "SCREEN.COM >SCREEN.TXT" "VELD387.EXE >OUT.TXT" "#status RC2.TXT"
  run_dos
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
  make_installer "$work/VELD387.EXE" "NOISE.RND=$work/noise"
  floppy 2880 "$work/VELD387.EXE"
  dos_text "$work/c/T.BAT" "${from_floppy[@]}"
  run_dos
  expect_eq "exit status" 0 "$(status_of "$work/c/RC.TXT")"
  expect_eq "console text" "$(linux_text "$work/VELD387.EXE")" "$(cat "$work/c/OUT.TXT")"
  mcopy -i "$work/c/FLOPPY.IMG" ::/NOISE.RND "$work/out.rnd" || fail "no NOISE.RND on the floppy"
  cmp -s "$work/out.rnd" "$work/noise" || fail "NOISE.RND differs from its member"
  expect_eq "files left" "::/NOISE.RND ::/VELD387.EXE " "$(floppy_files)"
  ;;

*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "ok"
