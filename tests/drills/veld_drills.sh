#!/usr/bin/env bash
# Fault drills for the veld tool: a full disk, a read-only folder, a
# file-size limit and exhausted descriptors while it writes; a stream that
# claims 2^31 - 1 bytes; names that would drive a terminal; a Bundle of a
# million members named alike. A failure must
# give exit status 1, one line on standard error naming the file, and
# leave no partial file under a final name.
#   VELD=... PAYLOAD=... DECOMP=... veld_drills.sh CASE
source "$(dirname "$0")/lib.sh"
: "${VELD:?}"
drill_setup "$@"
case_name=${1:?case}

make_drill_installer
tail -c +53951 veld387.exe >bundle.lzh

# One line on standard error that names $1, exit status 1.
expect_error_naming() {
  expect_status 1
  [ "$(wc -l <"$ERRORS")" -eq 1 ] || { show_console; fail "expected one line on stderr"; }
  grep -qF "$1" "$ERRORS" || { show_console; fail "the message does not name $1"; }
  note "veld said: $(cat "$ERRORS")"
}

# Every file in DIR is a whole member under its own name; nothing else,
# temporary files included, is left.
expect_only_whole_members() {
  local f
  for f in "$1"/* "$1"/.[!.]*; do
    [ -e "$f" ] || continue
    local name=${f##*/}
    [ -f "src/$name" ] || fail "left behind: $name ($(size_of "$f") bytes)"
    expect_same "$f" "src/$name"
  done
}

expect_empty() {
  [ -z "$(ls -A "$1")" ] || fail "left in $1: $(ls -A "$1" | tr '\n' ' ')"
}

case $case_name in
  pack_disk_full)
    mount_tmpfs mnt 64m
    mkdir mnt/out
    leave_free mnt 10
    # Any small stub will do (a sanitizer build of the installer is too big).
    head -c 4096 /dev/zero >stub
    run_in . "$VELD" pack -o mnt/out/veld387.exe --stub stub src/ONE.TXT src/TWO.TXT src/THREE.BIN
    expect_error_naming veld387.exe
    expect_empty mnt/out
    ;;

  extract_disk_full)
    # Room for the first member and part of the second.
    mount_tmpfs mnt 64m
    mkdir mnt/out
    leave_free mnt $(( $(pages 300000) + $(pages 120000) / 2 ))
    run_in . "$VELD" extract -C mnt/out veld387.exe
    expect_error_naming TWO.TXT
    # The first member fitted, but no member gets its name before all do.
    expect_empty mnt/out
    ;;

  extract_readonly)
    mount_tmpfs mnt 64m
    mkdir mnt/out
    mount -o remount,ro mnt
    run_in . "$VELD" extract -C mnt/out veld387.exe
    expect_error_naming mnt/out
    expect_empty mnt/out
    ;;

  extract_fsize)
    mkdir out
    run_in . bash -c "trap - XFSZ; ulimit -f 200; exec \"\$@\"" - "$VELD" extract -C out veld387.exe
    ((STATUS != 128 + 25)) || fail "killed by SIGXFSZ"
    expect_error_naming ONE.TXT
    expect_empty out
    ;;

  decompress_disk_full)
    mount_tmpfs mnt 64m
    mkdir mnt/out
    leave_free mnt 20
    run_in . "$VELD" decompress bundle.lzh mnt/out/bundle
    expect_error_naming mnt/out/bundle
    expect_empty mnt/out
    ;;

  decompress_fsize)
    mkdir out
    run_in . bash -c "trap - XFSZ; ulimit -f 100; exec \"\$@\"" - "$VELD" decompress bundle.lzh out/bundle
    ((STATUS != 128 + 25)) || fail "killed by SIGXFSZ"
    expect_error_naming out/bundle
    expect_empty out
    ;;

  descriptors)
    # The standard three and the installer being read: the member file
    # finds no descriptor left.
    if grep -qa __ubsan_handle "$VELD"; then
      skip "descriptor limit under a sanitizer build"
    fi
    mkdir out
    run_in . bash -c "ulimit -n 4; exec \"\$@\"" - "$VELD" extract -C out veld387.exe
    expect_status 1
    [ "$(wc -l <"$ERRORS")" -eq 1 ] || { show_console; fail "expected one line on stderr"; }
    note "veld said: $(cat "$ERRORS")"
    expect_only_whole_members out
    ;;

  huge_claim_test | huge_claim_list)
    # 2^31 - 1 bytes claimed, three bytes of code: rejected from what the
    # file holds, without decoding gigabytes and without writing anything.
    mkdir run
    "$PAYLOAD" claim run/veld387.exe 2147483647 123456
    command=${case_name#huge_claim_}
    run_in run "$VELD" "$command" veld387.exe
    expect_error_naming veld387.exe
    [ "$(ls -A run)" = veld387.exe ] || fail "files appeared: $(ls -A run)"
    ;;

  huge_claim_decompress)
    # On a small disk, in case it decodes after all.
    mount_tmpfs mnt 1m
    mkdir mnt/out
    "$PAYLOAD" claim-stream claim.lzh 2147483647 123456
    run_in . "$VELD" decompress claim.lzh mnt/out/bundle
    expect_error_naming claim.lzh
    expect_empty mnt/out
    ;;

  terminal_safe_names)
    # A member name with an escape sequence: neither the tool's listing nor
    # the installer's header line may pass the control characters on.
    esc=$'\e[2JA.TXT'
    printf 'abc' >"src/$esc"
    mkdir run
    "$PAYLOAD" pack run/veld387.exe "src/$esc" src/THREE.BIN
    for command in list test; do
      run_in run "$VELD" "$command" veld387.exe
      ! grep -qaP '[\x00-\x09\x0b-\x1f\x7f]' "$CONSOLE" "$ERRORS" ||
        { show_console; fail "veld $command passed a control character on"; }
    done
    run_in run "$DECOMP"
    ! grep -qaP '\x1b' "$CONSOLE" || fail "the installer passed the escape on"
    grep -qa '^?\[2JA.TXT' "$CONSOLE" || { show_console; fail "no header line with ? for the escape"; }
    expect_report "Bad file name"
    ;;

  extract_many_alike)
    # A million empty members under one name: refused at the second one,
    # before memory grows with the count.
    mkdir out
    header=$(printf '%-12s  %10s      ' A.TXT 0)
    # (yes and tr end by SIGPIPE, outside the pipeline's status)
    head -c $((1000000 * 30)) < <(yes "$header" | tr -d '\n') | "$VELD" compress - alike.lzh
    { head -c 53950 /dev/zero; cat alike.lzh; } >alike.exe
    # GNU time measures the peak when it is there; a sanitizer's shadow
    # memory would swamp the figure.
    timer=()
    if [ -x /usr/bin/time ] && ! grep -qa __asan_init "$VELD"; then timer=(/usr/bin/time -q -o rss -f %M); fi
    run_in . "${timer[@]}" "$VELD" extract -C out alike.exe
    expect_error_naming "member A.TXT at Bundle offset 30"
    expect_empty out
    if [ -s rss ]; then
      rss=$(tail -n 1 rss)
      note "peak resident set: $rss KiB"
      [ "$rss" -lt 32768 ] || fail "peak resident set $rss KiB"
    fi
    ;;

  extract_many_distinct)
    # 20,000 empty members with names of their own on a tmpfs of 1000
    # inodes: the staging runs out of them, and nothing is left.
    mount_tmpfs mnt 64m
    mount -o remount,nr_inodes=1000 mnt
    mkdir mnt/out
    seq -f '%08g.TXT           0      ' 0 19999 | tr -d '\n' >distinct.bundle
    [ "$(head -c 30 distinct.bundle)" = "$(printf '%-12s  %10s      ' 00000000.TXT 0)" ] || fail "bad header"
    "$VELD" compress distinct.bundle distinct.lzh
    { head -c 53950 /dev/zero; cat distinct.lzh; } >distinct.exe
    run_in . "$VELD" extract -C mnt/out distinct.exe
    expect_error_naming "No space left on device"
    expect_empty mnt/out
    ;;

  extract_force_full)
    # 600 empty members, 100 of them over files there before, with -f, on
    # an ext4 image left with 0 to 30 free blocks: wherever the space ends
    # (staging, or a name in the target folder), the folder is as it was.
    mount_ext4 mnt 8m
    mkdir mnt/out
    for i in $(seq 0 99); do printf 'old %d\n' "$i" >"mnt/out/$(printf 'F%07d.TXT' "$i")"; done
    empty_members many.exe 600
    snapshot mnt/out >before
    naming=0
    for free in $(seq 0 2 30); do
      leave_free_blocks mnt "$free"
      run_in . "$VELD" extract -f -C mnt/out many.exe
      if [ "$STATUS" -eq 0 ]; then break; fi
      expect_error_naming "No space left on device"
      grep -q '; nothing extracted' "$ERRORS" || fail "the message does not say nothing was extracted"
      grep -q 'every file as it was' "$ERRORS" && naming=$((naming + 1))
      snapshot mnt/out >after
      cmp -s before after || { diff before after | head; fail "$FREE blocks free: the folder changed"; }
    done
    note "$naming of the runs failed while giving names"
    [ "$naming" -gt 0 ] || fail "no run failed while giving names"
    rm -f mnt/.filler*
    run_in . "$VELD" extract -f -C mnt/out many.exe
    expect_status 0
    [ "$(find mnt/out -type f -empty | wc -l)" -eq 600 ] && [ "$(ls -A mnt/out | wc -l)" -eq 600 ] ||
      fail "not every member is in place, or something else is"
    ;;

  extract_signal_naming)
    # A signal once the first final name is there: the run ends by that
    # signal with the folder as it was, with or without -f.
    mount_tmpfs mnt 512m
    empty_members many.exe 50000
    for sig in INT TERM HUP; do
      for force in "" -f; do
        rm -rf mnt/out
        mkdir mnt/out
        [ -z "$force" ] || echo old >mnt/out/F0000007.TXT
        snapshot mnt/out >before
        # (a job in the background would have SIGINT ignored)
        set +e
        (trap - INT; exec "$VELD" extract $force -C mnt/out many.exe 2>errors) &
        pid=$!
        while [ -z "$(find mnt/out -maxdepth 1 -name 'F*' ! -name F0000007.TXT -print -quit)" ] &&
          kill -0 "$pid" 2>/dev/null; do :; done
        kill -"$sig" "$pid"
        wait "$pid"
        STATUS=$?
        set -e
        want=$((128 + $(kill -l "$sig")))
        [ "$STATUS" -eq "$want" ] || { cat errors; fail "$sig $force: exit status $STATUS, expected $want"; }
        grep -q 'interrupted while giving names; nothing extracted, every file as it was' errors ||
          { cat errors; fail "$sig $force: no message that the run was undone"; }
        snapshot mnt/out >after
        cmp -s before after || fail "$sig $force: the folder changed"
      done
    done
    ;;

  pipe_closed)
    # The reader of standard output goes away: no temporary stays.
    mkdir pk out
    # Each output must outgrow the pipe's 64 KiB buffer, so that the writer
    # is still writing when the reader goes away, however fast it runs.
    for i in $(seq 1 4000); do echo "$i" >"pk/f$i.txt"; done
    empty_members many.exe 20000
    # A stub of its own: the sanitizer build's decomp is too large for one.
    echo stub >small.stub
    for cmd in "pack -v --stub small.stub -o pk.exe pk" "pack --stub small.stub -o - pk" "extract -v -C out many.exe"; do
      set +e
      # shellcheck disable=SC2086
      "$VELD" $cmd 2>/dev/null | head -c 1 >/dev/null
      status=${PIPESTATUS[0]}
      set -e
      [ "$status" -eq 141 ] || fail "$cmd: exit status $status, expected 141 (SIGPIPE)"
      left=$(ls -A . out | grep -E '\.part-|^pk\.exe$' || true)
      [ -z "$left" ] || fail "$cmd: left $left"
    done
    expect_empty out
    ;;

  extract_leftover)
    # A run killed outright leaves its hidden folder; the next run names it.
    mount_tmpfs mnt 512m
    mkdir mnt/out
    empty_members many.exe 50000
    "$VELD" extract -C mnt/out many.exe 2>/dev/null &
    pid=$!
    until ls -A mnt/out | grep -q '^\.veld-extract\.part-'; do kill -0 "$pid" || fail "ended before staging"; done
    kill -KILL "$pid"
    wait "$pid" || true
    left=$(ls -A mnt/out)
    run_in . "$VELD" extract -C mnt/out veld387.exe
    expect_status 0
    grep -qF "note: mnt/out/$left: left by an extraction that was killed" "$ERRORS" ||
      { show_console; fail "the leftover is not named"; }
    grep -qF "'rm -r mnt/out/$left' removes it" "$ERRORS" || { show_console; fail "no way to remove it given"; }
    ;;

  stdin_bounded)
    # Endless pipes into list, test and extract with a private /tmp of
    # 4 MiB for the spool: it stops where no installer goes on, or at the
    # full /tmp, and leaves nothing there.
    "$PAYLOAD" claim claim.exe 2147483647 123456
    mkdir out
    # The tool runs from here: a build that lies under /tmp is hidden by
    # the new mount.
    cp "$VELD" ./veld
    VELD=./veld
    mount -t tmpfs -o size=4m,mode=1777 tmpfs /tmp
    MOUNTS+=(/tmp)
    # (paths from here on are relative: $SCRATCH lies under the new /tmp's mount point)
    for cmd in list test "extract -C out"; do
      while read -r source want; do
        set +e
        # shellcheck disable=SC2086
        case $source in
          zero) "$VELD" $cmd - </dev/zero >stdout 2>stderr ;;
          installer) cat veld387.exe /dev/zero | "$VELD" $cmd - >stdout 2>stderr ;;
          claim) cat claim.exe /dev/zero | "$VELD" $cmd - >stdout 2>stderr ;;
        esac
        status=$?
        set -e
        [ "$status" -eq 1 ] || fail "$cmd < $source: exit status $status"
        [ "$(wc -l <stderr)" -eq 1 ] && grep -qF "$want" stderr || { cat stderr; fail "$cmd < $source: wrong message"; }
        [ -z "$(ls -A /tmp)" ] || fail "$cmd < $source: left in /tmp: $(ls -A /tmp)"
        [ -z "$(ls -A out)" ] || fail "$cmd < $source: left in out: $(ls -A out)"
      done <<'CASES'
zero      (standard input): stopped after 65536 bytes, more than the 54114 an installer whose stream states 0 bytes holds
installer more than the
claim     temporary file for (standard input): No space left on device
CASES
    done
    ;;

  same_file_many)
    # 400,000 names of their own and three that go to a file named before:
    # more names than veld holds at once, so further passes take shares of
    # them; every pair is told once, in memory that stays flat.
    {
      printf '%-12s  %10s      ' x.txt 0
      seq -f '%08g.TXT           0      ' 0 399999 | tr -d '\n'
      printf '%-12s  %10s      ' X.TXT 0 00000005.txt 0 00399999TXT 0
    } >same.bundle
    "$VELD" compress same.bundle same.lzh
    { head -c 53950 /dev/zero; cat same.lzh; } >same.exe
    timer=()
    if [ -x /usr/bin/time ] && ! grep -qa __asan_init "$VELD"; then timer=(/usr/bin/time -q -o rss -f %M); fi
    run_in . "${timer[@]}" "$VELD" test same.exe
    expect_status 1
    sort "$ERRORS" >told
    cat >want <<'LINES'
veld: same.exe: 3 members go to the same file as an earlier one (veld extract refuses such an installer)
veld: same.exe: Bundle offset 12000030 (member X.TXT) goes to the same file as Bundle offset 0 (member x.txt), X.TXT; the installer keeps only the last
veld: same.exe: Bundle offset 12000060 (member 00000005.txt) goes to the same file as Bundle offset 180 (member 00000005.TXT), 00000005.TXT; the installer keeps only the last
veld: same.exe: Bundle offset 12000090 (member 00399999TXT) goes to the same file as Bundle offset 12000000 (member 00399999.TXT), 00399999.TXT; the installer keeps only the last
LINES
    sort want | diff - told || fail "not every pair told, or one told twice"
    if [ -s rss ]; then
      rss=$(tail -n 1 rss)
      note "peak resident set: $rss KiB"
      [ "$rss" -lt 65536 ] || fail "peak resident set $rss KiB"
    fi
    ;;

  *) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
