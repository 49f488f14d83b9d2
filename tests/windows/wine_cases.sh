#!/usr/bin/env bash
# The Windows installer run for real under wine, one case per call:
#   bash wine_cases.sh CASE
# The environment names the programs: STUB (decomp-windows.exe), MAKER
# (an installer from the stub and NAME=FILE members), PAYLOAD
# (drill_payload, for member data), DECOMP (the Linux installer, whose
# console text a Windows run must match), VELD and SAMPLES (the tool and
# the demo's member files) and PREFIX (the wine prefix the cases share).
#
# prefix_start makes a fresh prefix and keeps its wineserver running;
# prefix_stop stops that server, and no other, and removes the prefix.
# Exit 77 (skip) without wine or without the prefix.
#
# As root the system would let wine write a read-only file, so wine and
# its wineserver run without CAP_DAC_OVERRIDE, as an ordinary user's
# would. Every run of the installer is guarded by a timeout: a run that
# waits for a key never gets one.
set -euo pipefail

case_name=${1:?case}
for v in STUB MAKER PAYLOAD DECOMP VELD SAMPLES PREFIX; do
  [ -n "${!v:-}" ] || { echo "$v is not set"; exit 2; }
done
for p in wine wineserver wineboot setpriv; do
  command -v "$p" >/dev/null || { echo "$p is not installed"; exit 77; }
done
export WINEPREFIX=$PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine spells Windows names as Unix ones in the locale's character set: UTF-8,
# whatever the caller's locale, so that every name can be made.
export LC_ALL=C.UTF-8
nocap=(setpriv --inh-caps=-dac_override --bounding-set=-dac_override)
# veld.exe as the Windows build's tests run: through wine_run.sh, which also
# runs again a program that wine failed to start.
wine_run=$(cd "$(dirname "$0")" && pwd)/wine_run.sh
wveld() { bash "$wine_run" "$PREFIX" "$VELD_EXE" "$@"; }

case $case_name in
prefix_start)
  start=$SECONDS
  rm -rf "$PREFIX"
  mkdir -p "$PREFIX"
  # The server outlives this test: it must not hold the test's output open.
  "${nocap[@]}" wineserver -p </dev/null >/dev/null 2>&1
  "${nocap[@]}" wineboot -i </dev/null >/dev/null 2>&1
  echo "wine prefix ready: $((SECONDS - start)) s"
  exit 0
  ;;
prefix_stop)
  if [ -d "$PREFIX" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$PREFIX"
  fi
  exit 0
  ;;
esac

[ -d "$PREFIX/drive_c" ] || { echo "no wine prefix (windows.prefix_start)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/m"
# shellcheck source=../support/stub_cases.sh
source "$(dirname "$0")/../support/stub_cases.sh"

# The installer in the folder $work/c, as veld387.exe, its output into
# $work/out.txt and its exit status into $status; extra arguments are the
# command's standard input redirection, if any.
status=none
run_installer() {
  status=0
  (cd "$work/c" && timeout 60 "${nocap[@]}" wine ./veld387.exe <"${1:-/dev/null}" \
    >"$work/out.txt" 2>"$work/err.txt") || status=$?
  [ "$status" -ne 124 ] || fail "the installer did not end (waiting for a key?)"
}

files_in() {
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
}

# Sets the read-only attribute the Windows way.
read_only() {  # file in $work/c
  (cd "$work/c" && "${nocap[@]}" wine cmd /c attrib +r "$1" >/dev/null 2>&1)
  [ -z "$(find "$work/c/$1" -perm /222)" ] || fail "attrib +r left $1 writable"
}

case $case_name in
stub_image)
  # A PE console program that ends before the Payload at 53950, so that
  # veld pads it and the Payload follows as data the loader never maps.
  size=$(stat -c %s "$STUB")
  expect_eq "MZ signature" "MZ" "$(head -c 2 "$STUB")"
  pe=$(od -An -tu4 -j60 -N4 "$STUB" | tr -d ' ')
  expect_eq "PE signature" "50450000" "$(od -An -tx1 -j"$pe" -N4 "$STUB" | tr -d ' ')"
  [ "$size" -lt 53950 ] || fail "stub of $size bytes reaches the Payload at 53950"
  echo "Windows stub: $size bytes"
  ;;

complete)
  # A member over 64 KB, an empty one, one of 0x1A and CR LF bytes, names
  # that fill the field (one written as 8.3 with a dot put in), a member in
  # a folder that exists, and an old longer file of a member's name in
  # lower case, which is found, written and cut.
  mkdir -p "$work/c/SUB"
  gen 150000 random 1 "$work/m/big"
  : >"$work/m/empty"
  printf 'a\x1ab\r\nc\nd\r\n\x1a\x1a\r' >"$work/m/ctl"
  gen 3000 text 2 "$work/m/text"
  gen 700 text 3 "$work/m/long"
  gen 400 text 4 "$work/m/sub"
  gen 5000 text 5 "$work/c/readme12.txt"
  "$MAKER" "$work/c/veld387.exe" "$STUB" "BIG.BIN=$work/m/big" "EMPTY.DAT=$work/m/empty" \
    "CTL.BIN=$work/m/ctl" "README12.TXT=$work/m/text" "LONGNAMEDATA=$work/m/long" \
    "SUB\\NOTE.TXT=$work/m/sub"
  run_installer
  expect_eq "exit status" 0 "$status"
  expect_eq "console text" "$(linux_text "$work/c/veld387.exe" SUB)" "$(cat "$work/out.txt")"
  expect_eq "files left" "BIG.BIN CTL.BIN EMPTY.DAT LONGNAME.DAT SUB/NOTE.TXT readme12.txt veld387.exe " \
    "$(files_in "$work/c")"
  for pair in BIG.BIN:big EMPTY.DAT:empty CTL.BIN:ctl readme12.txt:text LONGNAME.DAT:long \
      SUB/NOTE.TXT:sub; do
    cmp -s "$work/c/${pair%%:*}" "$work/m/${pair#*:}" || fail "${pair%%:*} differs from its member"
  done
  ;;

veld_pack)
  # What a user does: veld packs the samples for Windows, Windows runs the
  # result, and veld reads the same installer on the host.
  "$VELD" pack --target windows -o "$work/c/veld387.exe" "$SAMPLES"/* >/dev/null
  head -c "$(stat -c %s "$STUB")" "$work/c/veld387.exe" | cmp -s - "$STUB" ||
    fail "the Windows stub is not in front"
  "$VELD" test "$work/c/veld387.exe" >/dev/null || fail "veld test calls the Windows installer unsound"
  run_installer
  expect_eq "exit status" 0 "$status"
  for f in "$SAMPLES"/*; do
    cmp -s "$f" "$work/c/$(basename "$f")" || fail "$(basename "$f") differs from the sample"
  done
  ;;

authenticode)
  # A distributor's whole chain: veld packs for Windows and signs the check
  # trailer with a minisign key, then osslsigncode signs the installer
  # with Authenticode, which appends a certificate table after the trailer
  # and rewrites the PE header's CheckSum and security entry. The
  # installer copies that table into veld.tmp with the rest of the
  # Payload, decodes the stream's stated length and never reads past it.
  for p in minisign osslsigncode openssl; do
    command -v "$p" >/dev/null || fail "$p is not installed (scripts/need.sh test)"
  done
  (cd "$work" && minisign -G -W -p key.pub -s key.key >/dev/null &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout cert.key -out cert.pem -days 2 -subj /CN=veld-test \
      >/dev/null 2>&1) || fail "no keys"
  "$VELD" pack --target windows --sign "$work/key.key" -o "$work/packed.exe" "$SAMPLES"/* >/dev/null 2>&1 ||
    fail "veld pack --sign failed"
  osslsigncode sign -certs "$work/cert.pem" -key "$work/cert.key" -in "$work/packed.exe" \
    -out "$work/c/veld387.exe" >/dev/null || fail "osslsigncode sign failed"
  osslsigncode verify -CAfile "$work/cert.pem" "$work/c/veld387.exe" >/dev/null ||
    fail "osslsigncode verify rejects the signed installer"
  [ "$(stat -c %s "$work/c/veld387.exe")" -gt "$(stat -c %s "$work/packed.exe")" ] || fail "nothing appended"
  "$VELD" test "$work/c/veld387.exe" | grep -q ', signed by key ID .*, not verified$' ||
    fail "veld test does not find the signed trailer"
  "$VELD" test --key "$work/key.pub" "$work/c/veld387.exe" | grep -q ', good signature by key ID ' ||
    fail "veld test --key does not verify it"
  run_installer
  expect_eq "exit status" 0 "$status"
  expect_eq "console text" "$(linux_text "$work/c/veld387.exe")" "$(cat "$work/out.txt")"
  for f in "$SAMPLES"/*; do
    cmp -s "$f" "$work/c/$(basename "$f")" || fail "$(basename "$f") differs from the sample"
  done
  expect_eq "files left" "$(cd "$SAMPLES" && ls | LC_ALL=C sort | tr '\n' ' ')veld387.exe " "$(files_in "$work/c")"
  ;;

stub_alone)
  cp "$STUB" "$work/c/veld387.exe"
  run_installer
  expect_eq "exit status" 1 "$status"
  expect_eq "console text" "$(printf 'Decompressing VELD Demo files...\r\n\r\nUnable to read veld.tmp\r')" \
    "$(cat "$work/out.txt")"
  expect_eq "files left" "TEMPVELD.TMP VELD.TMP veld387.exe " "$(files_in "$work/c")"
  ;;

readonly_bundle)
  gen 1000 text 6 "$work/m/a"
  "$MAKER" "$work/c/veld387.exe" "$STUB" "A.TXT=$work/m/a"
  echo old >"$work/c/TEMPVELD.TMP"
  read_only TEMPVELD.TMP
  run_installer
  expect_eq "exit status" 1 "$status"
  expect_eq "console text" "$(printf "Decompressing VELD Demo files...\r\nCouldn't open TempVeld.tmp\r")" \
    "$(cat "$work/out.txt")"
  expect_eq "read-only file kept" old "$(cat "$work/c/TEMPVELD.TMP")"
  expect_eq "files left" "TEMPVELD.TMP VELD.TMP veld387.exe " "$(files_in "$work/c")"
  ;;

readonly_member)
  # A read-only member file of size 0 is opened for reading and left; one
  # that has bytes to receive fails at the first write.
  gen 1000 text 7 "$work/m/a"
  : >"$work/m/empty"
  "$MAKER" "$work/c/veld387.exe" "$STUB" "E.DAT=$work/m/empty" "A.TXT=$work/m/a"
  echo kept >"$work/c/E.DAT"
  echo old >"$work/c/A.TXT"
  read_only E.DAT
  read_only A.TXT
  run_installer
  expect_eq "exit status" 255 "$status"
  out=$(tr -d '\r' <"$work/out.txt")
  [[ $out == *$'\nE.DAT '*$'\nA.TXT '*$'\n\nPath/File access error in module DECOMP   at address 1F4A:0276' ]] ||
    fail "no member lines and report at the end of the console text: ${out: -200}"
  expect_eq "read-only files kept" "kept old" "$(cat "$work/c/E.DAT" "$work/c/A.TXT" | xargs)"
  ;;

device_names)
  # A member named like a DOS device is refused after its header line, as
  # on Linux, and never opened (Windows would give the console for CON).
  gen 300 text 9 "$work/m/a"
  gen 200 text 10 "$work/m/b"
  "$MAKER" "$work/c/veld387.exe" "$STUB" "A.TXT=$work/m/a" "con.txt=$work/m/b"
  run_installer
  expect_eq "exit status" 255 "$status"
  expect_eq "console text" "$(linux_text "$work/c/veld387.exe")" "$(cat "$work/out.txt")"
  expect_eq "files left" "A.TXT TEMPVELD.TMP veld387.exe " "$(files_in "$work/c")"
  ;;

redirected)
  # A failure report (a member named like the installer's work file) with
  # standard input on a terminal but the output redirected ends without
  # the key prompt.
  gen 100 text 8 "$work/m/a"
  "$MAKER" "$work/c/veld387.exe" "$STUB" "veld.tmp=$work/m/a"
  command -v script >/dev/null || { echo "script is not installed"; exit 77; }
  status=0
  (cd "$work/c" && timeout 60 script -qec "${nocap[*]} wine ./veld387.exe >'$work/out.txt'" \
    /dev/null </dev/null >/dev/null 2>&1) || status=$?
  [ "$status" -ne 124 ] || fail "the installer did not end (waiting for a key?)"
  expect_eq "exit status" 255 "$status"
  out=$(tr -d '\r' <"$work/out.txt")
  [[ $out == *$'\nveld.tmp '*$'\n\nFile already open in module DECOMP   at address 1F4A:0204' ]] ||
    fail "no member line and report at the end of the redirected output: ${out: -200}"
  [[ $out != *"Hit any key"* ]] || fail "the key prompt was shown with the output redirected"
  ;;

veld_exe)
  # veld.exe against veld on the same files: for every target the same
  # installer bytes and lines; list, test and extract the same text and
  # files; the Windows installer veld.exe made runs as veld387.exe in a
  # fresh folder. Paths with '\' work as with '/'; nothing is overwritten
  # without -f.
  [ -n "${VELD_EXE:-}" ] || { echo "VELD_EXE is not set"; exit 2; }
  gen 150000 random 11 "$work/m/BIG.BIN"
  printf 'a\x1ab\r\nc\nd\r\n\x1a\x1a\r' >"$work/m/CTL.BIN"
  : >"$work/m/EMPTY.DAT"
  gen 3000 text 12 "$work/m/TEXT.TXT"
  members=(m/BIG.BIN 'm\CTL.BIN' m/EMPTY.DAT m/TEXT.TXT)
  cd "$work"
  for target in linux dos windows; do
    mkdir -p "l/$target" "w/$target"
    "$VELD" pack --target "$target" -o "l/$target/veld387.exe" m/BIG.BIN m/CTL.BIN m/EMPTY.DAT m/TEXT.TXT \
      >l.out 2>l.err || fail "veld pack --target $target: $(cat l.err)"
    wveld pack --target "$target" -o "w\\$target\\veld387.exe" "${members[@]}" >w.out 2>w.err ||
      fail "veld.exe pack --target $target: $(cat w.err)"
    cmp -s "l/$target/veld387.exe" "w/$target/veld387.exe" ||
      fail "veld.exe and veld packed different $target installers"
    expect_eq "pack's line ($target)" "$(sed 's|^l/|w\\|; s|/|\\|g' l.out)" "$(cat w.out)"
  done
  for command in list test; do
    "$VELD" "$command" w/windows/veld387.exe >l.out 2>&1 || fail "veld $command"
    wveld "$command" w/windows/veld387.exe >w.out 2>&1 || fail "veld.exe $command: $(cat w.out)"
    cmp -s l.out w.out || fail "veld.exe $command says [$(cat w.out)], veld [$(cat l.out)]"
  done
  # Pipes: standard input and output carry every byte as they are.
  "$VELD" list - <w/windows/veld387.exe >l.out 2>&1 || fail "veld list -"
  cat w/windows/veld387.exe | wveld list - >w.out 2>&1 || fail "veld.exe list -: $(cat w.out)"
  cmp -s l.out w.out || fail "veld.exe list - says [$(cat w.out)], veld [$(cat l.out)]"
  cat m/CTL.BIN | wveld compress - - >ctl.lz 2>w.out || fail "veld.exe compress - -: $(cat w.out)"
  "$VELD" decompress ctl.lz - | cmp -s - m/CTL.BIN || fail "veld.exe compress through pipes changed the bytes"
  wveld decompress ctl.lz - 2>w.out | cmp -s - m/CTL.BIN || fail "veld.exe decompress to a pipe changed the bytes"
  mkdir -p x/l x/w/sub
  "$VELD" extract -C x/l w/windows/veld387.exe >l.out 2>&1 || fail "veld extract"
  wveld extract -C 'x\w\sub' w/windows/veld387.exe >w.out 2>&1 || fail "veld.exe extract: $(cat w.out)"
  expect_eq "extract's line" "$(sed 's|x/l|x\\w\\sub|' l.out)" "$(cat w.out)"
  expect_eq "files extracted" "$(files_in x/l)" "$(files_in x/w/sub)"
  for f in BIG.BIN CTL.BIN EMPTY.DAT TEXT.TXT; do
    cmp -s "m/$f" "x/w/sub/$f" || fail "veld.exe extracted $f unlike its member"
  done
  status=0
  wveld extract -C x/w/sub w/windows/veld387.exe >w.out 2>&1 || status=$?
  expect_eq "extract over existing files" 1 "$status"
  expect_eq "its message" "veld: x/w/sub/BIG.BIN: already exists (and 3 more); nothing extracted, -f overwrites, -n skips existing files" \
    "$(cat w.out)"
  # Read-only is the attribute: a read-only input gives a read-only
  # output, and -f replaces that as on Linux.
  (cd m && "${nocap[@]}" wine cmd /c attrib +r TEXT.TXT >/dev/null 2>&1)
  wveld compress m/TEXT.TXT 'm\TEXT.LZ' >w.out 2>&1 || fail "veld.exe compress: $(cat w.out)"
  [ -z "$(find m/TEXT.LZ -perm /222)" ] || fail "the output of a read-only input is writable"
  wveld compress -f m/CTL.BIN m/TEXT.LZ >w.out 2>&1 || fail "veld.exe compress -f over a read-only file: $(cat w.out)"
  "$VELD" decompress m/TEXT.LZ - | cmp -s - m/CTL.BIN || fail "compress -f did not replace the read-only file"
  status=0
  wveld pack -o w/windows/veld387.exe m/TEXT.TXT >w.out 2>&1 || status=$?
  expect_eq "pack over an existing file" 1 "$status"
  cmp -s l/windows/veld387.exe w/windows/veld387.exe || fail "pack without -f changed the installer"
  cp w/windows/veld387.exe c/veld387.exe
  run_installer
  expect_eq "exit status of the installer veld.exe made" 0 "$status"
  expect_eq "files left" "BIG.BIN CTL.BIN EMPTY.DAT TEXT.TXT veld387.exe " "$(files_in c)"
  for f in BIG.BIN CTL.BIN EMPTY.DAT TEXT.TXT; do
    cmp -s "m/$f" "c/$f" || fail "the installer wrote $f unlike its member"
  done
  ;;

aliases)
  # Names as Windows sees them: a member named as a long-named file's 8.3
  # alias, or as an existing name in the file system's case folding, is
  # that file. The installer treats it as it treats any existing file of
  # the member's name: written and cut, or refused when it is read-only.
  # veld.exe extract refuses it without -f (saying which file), keeps it
  # with -n and replaces it with -f; test and list see nothing wrong.
  [ -n "${VELD_EXE:-}" ] || { echo "VELD_EXE is not set"; exit 2; }
  cd "$work"
  old() {  # the long-named files in $1, as before
    rm -rf "$1"
    mkdir -p "$1"
    echo important >"$1/Important Document.txt"
    echo cafe >"$1/café.txt"
  }
  old c
  alias=$(cd c && wine cmd /c dir /x 2>/dev/null | tr -d '\r' | awk '/Important Document.txt/ {print $5}')
  [[ $alias == *'~'* ]] || fail "no 8.3 alias for Important Document.txt: [$alias]"
  echo NEWA >m/a
  echo NEWC >m/c
  "$MAKER" x.exe "$STUB" "$alias=m/a" "$(printf 'CAF\x90.TXT')=m/c"
  cp x.exe c/veld387.exe
  run_installer
  expect_eq "installer's exit status" 0 "$status"
  expect_eq "files the installer left" "Important Document.txt café.txt veld387.exe " "$(files_in c)"
  expect_eq "the installer wrote the files the names are" "NEWA NEWC" "$(cat "c/Important Document.txt" c/café.txt | xargs)"
  old c
  cp x.exe c/veld387.exe
  read_only "Important Document.txt"
  run_installer
  expect_eq "installer's exit status (read-only)" 255 "$status"
  [[ $(tr -d '\r' <out.txt) == *'Path/File access error in module DECOMP'* ]] || fail "no access error for the read-only alias"
  expect_eq "read-only file kept" important "$(cat "c/Important Document.txt")"
  (cd c && "${nocap[@]}" wine cmd /c attrib -r "Important Document.txt" >/dev/null 2>&1)
  wveld test x.exe >w.out 2>&1 || fail "veld.exe test: $(cat w.out)"
  while IFS='|' read -r flags want_status want_err want_files; do
    old x
    status=0
    # shellcheck disable=SC2086
    wveld extract $flags -C x x.exe >w.out 2>w.err || status=$?
    expect_eq "extract $flags: exit status" "$want_status" "$status"
    expect_eq "extract $flags: message" "$(printf '%b' "${want_err//ALIAS/$alias}")" "$(cat w.err)"
    expect_eq "extract $flags: files" "$want_files" "$(cat "x/Important Document.txt" x/café.txt | xargs) $(ls -A x | wc -l)"
  done <<'CASES'
|1|veld: x/Important Document.txt (as ALIAS): already exists (and 1 more); nothing extracted, -f overwrites, -n skips existing files|important cafe 2
-n|0|veld: note: x/Important Document.txt (as ALIAS): exists; kept, member ALIAS skipped\nveld: note: x/café.txt (as CAFÉ.TXT): exists; kept, member CAFÉ.TXT skipped|important cafe 2
-f|0||NEWA NEWC 2
CASES
  ;;

veld_exe_interrupt)
  # Ctrl-C while veld.exe writes (here: reads its input from the console)
  # removes the temporary file and ends the run as Ctrl-C does on Windows
  # (STATUS_CONTROL_C_EXIT, which a shell sees as 58).
  [ -n "${VELD_EXE:-}" ] || { echo "VELD_EXE is not set"; exit 2; }
  command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
  tm=(tmux -S "$work/tmux.sock")
  "${tm[@]}" new-session -d -x 80 -y 25 -c "$work/c" \
    "${nocap[*]} wine '$VELD_EXE' compress - OUT.LZ; echo \$? >'$work/rc.txt'; sleep 60"
  trap '"${tm[@]}" kill-server 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 300); do
    [ -n "$(find "$work/c" -name '.OUT.LZ.part-*')" ] && break
    sleep 0.1
  done
  [ -n "$(find "$work/c" -name '.OUT.LZ.part-*')" ] || fail "no temporary file while writing"
  "${tm[@]}" send-keys abc
  "${tm[@]}" send-keys C-c
  for _ in $(seq 300); do
    [ -s "$work/rc.txt" ] && break
    sleep 0.1
  done
  expect_eq "exit status after Ctrl-C" 58 "$(cat "$work/rc.txt" 2>/dev/null || echo none)"
  expect_eq "files left" "" "$(cd "$work/c" && find . -mindepth 1 | xargs)"
  ;;

prompt)
  # On a terminal (tmux) both sides are the console: the report, then the
  # prompt, which waits for a key; Ctrl-C is ignored (wine's terminal
  # console gives it as a break, never as a key), a letter ends the run.
  command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
  gen 100 text 9 "$work/m/a"
  "$MAKER" "$work/c/veld387.exe" "$STUB" "VELD387.EXE=$work/m/a"
  tm=(tmux -S "$work/tmux.sock")
  "${tm[@]}" new-session -d -x 80 -y 25 -c "$work/c" \
    "${nocap[*]} wine ./veld387.exe; echo \$? >'$work/rc.txt'; sleep 60"
  trap '"${tm[@]}" kill-server 2>/dev/null; rm -rf "$work"' EXIT
  screen() { "${tm[@]}" capture-pane -p; }
  for _ in $(seq 300); do
    [[ $(screen) == *"Hit any key to return to system"* ]] && break
    sleep 0.1
  done
  shown=$(screen)
  [[ $shown == *"File already open in module DECOMP   at address 1F4A:0204"* ]] ||
    fail "no report on the screen: $shown"
  [[ $shown == *"Hit any key to return to system"* ]] || fail "no key prompt: $shown"
  # The prompt's own pause is 0.3 s: a key after a second is the one
  # waited for, and the run must still be there to take it.
  sleep 1
  "${tm[@]}" send-keys C-c
  sleep 1
  [ ! -e "$work/rc.txt" ] || fail "the run ended without a key, or by Ctrl-C"
  "${tm[@]}" send-keys x
  for _ in $(seq 100); do
    [ -s "$work/rc.txt" ] && break
    sleep 0.1
  done
  expect_eq "exit status after one key" 255 "$(cat "$work/rc.txt" 2>/dev/null || echo none)"
  ;;

*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "ok"
