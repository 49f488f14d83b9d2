#!/usr/bin/env bash
# Fault drills for the installer: a real full disk in each phase, a
# read-only medium, a file-size limit, exhausted descriptors and a stream
# that claims 2^31 - 1 bytes. Each case checks the console, the exit
# status and the files left behind.
#   DECOMP=... PAYLOAD=... installer_drills.sh CASE
source "$(dirname "$0")/lib.sh"
drill_setup "$@"
case_name=${1:?case}

make_drill_installer
P=$(( $(size_of veld387.exe) - 53950 ))
B=$(( 3 * 30 + 300000 + 120000 + 20000 ))
member_pages=($(pages 300000) $(pages 120000) $(pages 20000))
tail -c +53951 veld387.exe >payload.ref

# A run folder on a fresh tmpfs holding only veld387.exe; $1 pages stay free.
tmpfs_run() {
  mount_tmpfs mnt 64m
  mkdir mnt/run
  cp veld387.exe mnt/run/
  leave_free mnt "$1"
  RUN=mnt/run
}

# A run folder on the scratch disk, for runs under process limits.
plain_run() {
  mkdir -p run
  cp veld387.exe run/
  RUN=run
}

expect_members_absent() {
  for m in "${members[@]}"; do expect_absent "$RUN" "$m"; done
}

case $case_name in
  enough_space)
    # The boundary the other cases lean on: exactly the peak the run needs.
    tmpfs_run $(( $(pages $B) + member_pages[0] + member_pages[1] + member_pages[2] ))
    run_in "$RUN" "$DECOMP"
    expect_status 0
    for m in "${members[@]}"; do expect_same "$RUN/$m" "src/$m"; done
    expect_absent "$RUN" veld.tmp TempVeld.tmp
    ;;

  copy_disk_full)
    tmpfs_run $(( $(pages $P) / 2 ))
    run_in "$RUN" "$DECOMP"
    expect_report "Disk full"
    [ "$(head -c 1 "$CONSOLE" | od -An -c | tr -d ' ')" = '\n' ] || fail "console does not start with the report's line end"
    [ "$(size_of "$(path_of "$RUN" veld.tmp)")" -lt "$P" ] || fail "veld.tmp is complete"
    cmp -s -n "$(size_of "$(path_of "$RUN" veld.tmp)")" "$(path_of "$RUN" veld.tmp)" payload.ref || fail "veld.tmp is not a prefix of the Payload"
    expect_absent "$RUN" TempVeld.tmp
    expect_members_absent
    ;;

  decode_disk_full)
    tmpfs_run $(( $(pages $P) + $(pages $B) / 2 ))
    run_in "$RUN" "$DECOMP"
    expect_report "Disk full"
    [ "$(head -n 1 "$CONSOLE")" = "Decompressing VELD Demo files..." ] || fail "no decompressing line"
    ! grep -q "Going into Extract" "$CONSOLE" || fail "went into extract"
    expect_same "$(path_of "$RUN" veld.tmp)" payload.ref
    got=$(size_of "$(path_of "$RUN" TempVeld.tmp)")
    [ "$got" -lt "$B" ] || fail "TempVeld.tmp is complete"
    # The counts shown are those made before the block the medium did not
    # take in full: the last lies in the 1024 bytes before that block's end,
    # however many blocks go out in one write.
    last=$(tr '\r' '\n' <"$CONSOLE" | sed -n 's/^ \([0-9]*\) $/\1/p' | tail -n 1)
    end=$(( (got / 4096 + 1) * 4096 ))
    [ -n "$last" ] && [ "$last" -gt $((end - 1024)) ] && [ "$last" -lt "$end" ] ||
      fail "last count '$last' is not the one before the block ending at $end"
    expect_members_absent
    ;;

  member_disk_full_1 | member_disk_full_2 | member_disk_full_3)
    k=${case_name##*_}
    before=0
    for ((i = 0; i < k - 1; i++)); do before=$((before + member_pages[i])); done
    free=$(( $(pages $B) + before + member_pages[k - 1] / 2 ))
    [ "$free" -ge $(( $(pages $P) + $(pages $B) )) ] || fail "drill setup: decoding would run out first"
    tmpfs_run "$free"
    run_in "$RUN" "$DECOMP"
    expect_report "Disk full"
    grep -q "Going into Extract" "$CONSOLE" || fail "did not reach the extraction"
    for ((i = 0; i < 3; i++)); do
      m=${members[i]}
      if ((i < k - 1)); then
        expect_same "$RUN/$m" "src/$m"
        grep -q "^$m " "$CONSOLE" || fail "no header line for $m"
      elif ((i == k - 1)); then
        # The member being written keeps the bytes written so far.
        grep -q "^$m " "$CONSOLE" || fail "no header line for $m"
        [ "$(size_of "$RUN/$m")" -lt "$(size_of "src/$m")" ] || fail "$m is complete"
        cmp -s -n "$(size_of "$RUN/$m")" "$RUN/$m" "src/$m" || fail "$m is not a prefix of the member"
      else
        expect_absent "$RUN" "$m"
        ! grep -q "^$m " "$CONSOLE" || fail "header line for $m after the failure"
      fi
    done
    [ "$(size_of "$(path_of "$RUN" TempVeld.tmp)")" -eq "$B" ] || fail "TempVeld.tmp is not the whole Bundle"
    expect_absent "$RUN" veld.tmp
    ;;

  readonly_medium)
    tmpfs_run 1000
    mount -o remount,ro mnt
    run_in "$RUN" "$DECOMP"
    expect_report "Permission denied"
    [ "$(ls -A "$RUN")" = veld387.exe ] || fail "files appeared: $(ls -A "$RUN")"
    ;;

  fsize_copy | fsize_decode)
    # The limit stops the write with EFBIG only when the program does not
    # die of SIGXFSZ first; the drill leaves the signal at its default.
    if [ "$case_name" = fsize_copy ]; then kib=$(( P / 2048 )); else kib=$(( (P + B / 2) / 1024 )); fi
    plain_run
    run_in "$RUN" bash -c "trap - XFSZ; ulimit -f $kib; exec \"\$0\"" "$DECOMP"
    ((STATUS != 128 + 25)) || fail "killed by SIGXFSZ instead of reporting Disk full"
    expect_report "Disk full"
    if [ "$case_name" = fsize_copy ]; then
      [ "$(size_of "$(path_of "$RUN" veld.tmp)")" -lt "$P" ] || fail "veld.tmp is complete"
      expect_absent "$RUN" TempVeld.tmp
    else
      expect_same "$(path_of "$RUN" veld.tmp)" payload.ref
      [ "$(size_of "$(path_of "$RUN" TempVeld.tmp)")" -lt "$B" ] || fail "TempVeld.tmp is complete"
    fi
    expect_members_absent
    ;;

  descriptors)
    # Four descriptors: the three standard ones and the handle on the
    # current folder, so the installer's own file finds none left. (Three
    # would not even let the loader open the shared libraries.)
    if grep -qa __ubsan_handle "$DECOMP"; then
      # The sanitizers' own checks need descriptors at the moment of the
      # failure (a pipe to probe memory) and report falsely without them.
      skip "descriptor limit under a sanitizer build"
    fi
    plain_run
    run_in "$RUN" bash -c "ulimit -n 4; exec \"\$0\"" "$DECOMP"
    expect_report "Too many files"
    expect_absent "$RUN" TempVeld.tmp
    expect_members_absent
    ;;

  huge_claim)
    # The header says 2^31 - 1 bytes and three bytes follow: the installer
    # decodes until the count is reached, so only the full disk ends it.
    mount_tmpfs mnt 1m
    mkdir mnt/run
    "$PAYLOAD" claim mnt/run/veld387.exe 2147483647 123456
    RUN=mnt/run
    run_in "$RUN" "$DECOMP"
    expect_report "Disk full"
    [ "$(head -n 1 "$CONSOLE")" = "Decompressing VELD Demo files..." ] || fail "no decompressing line"
    [ "$(size_of "$(path_of "$RUN" TempVeld.tmp)")" -gt 0 ] || fail "nothing was decoded"
    ! grep -q "Going into Extract" "$CONSOLE" || fail "went into extract"
    note "TempVeld.tmp reached $(size_of "$(path_of "$RUN" TempVeld.tmp)") bytes before the disk was full"
    ;;

  many_members)
    # 20,000 empty members: each name is looked up once, the folder is read
    # once, so the run stays short. The time is noted, not judged.
    mkdir many
    (cd many && seq -f 'M%07g' 0 19999 | xargs touch)
    mkdir -p run
    (cd many && "$PAYLOAD" pack ../run/veld387.exe M*)
    RUN=run
    start=$(date +%s%N)
    run_in "$RUN" "$DECOMP"
    note "20,000 empty members in $(( ($(date +%s%N) - start) / 1000000 )) ms"
    expect_status 0
    [ "$(find "$RUN" -maxdepth 1 -type f -name 'M*' -size 0 | wc -l)" -eq 20000 ] || fail "not every member was written"
    [ "$(grep -c '^M' "$CONSOLE")" -eq 20000 ] || fail "not every header line was shown"
    expect_absent "$RUN" veld.tmp TempVeld.tmp
    ;;

  *) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
