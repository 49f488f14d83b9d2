# Helpers shared by the drills. Each drill script sources this file, calls
# drill_setup (which moves it into a private mount namespace and a scratch
# folder) and then runs one named case. Exit 0 passes, 77 skips, else fails.
set -euo pipefail

: "${DECOMP:?}" "${PAYLOAD:?}"
PAGE=$(getconf PAGESIZE)

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
note() { echo "  $*"; }

# Private mounts vanish with the namespace, whatever happens to the drill.
drill_setup() {
  if [ -z "${DRILL_PRIVATE:-}" ]; then
    [ "$(id -u)" = 0 ] || skip "needs root for private tmpfs mounts"
    unshare -m --propagation private true 2>/dev/null || skip "unshare -m is not available"
    DRILL_PRIVATE=1 exec unshare -m --propagation private bash "$0" "$@"
  fi
  SCRATCH=$(mktemp -d /tmp/veld-drill.XXXXXX)
  MOUNTS=()
  trap 'for m in "${MOUNTS[@]}"; do umount -l "$m" 2>/dev/null || true; done; rm -rf "$SCRATCH"' EXIT
  cd "$SCRATCH"
}

# mount_tmpfs DIR BYTES
mount_tmpfs() {
  mkdir -p "$1"
  mount -t tmpfs -o "size=$2,mode=0755" tmpfs "$1"
  MOUNTS+=("$SCRATCH/$1")
}

# The installer names the files it creates the DOS way (upper case), so
# look a name up without regard to case.
path_of() {
  local found
  found=$(find "$1" -maxdepth 1 -iname "$2" -print -quit)
  echo "${found:-$1/$2}"
}

pages() { echo $(( ($1 + PAGE - 1) / PAGE )); }
size_of() { stat -c %s "$1"; }

# leave_free MOUNT PAGES: a filler file takes all but PAGES pages.
leave_free() {
  local avail
  avail=$(stat -f -c %a "$1")
  [ "$avail" -ge "$2" ] || fail "tmpfs too small: $avail pages free, $2 wanted"
  if [ $((avail - $2)) -gt 0 ]; then
    fallocate -l $(( (avail - $2) * PAGE )) "$1/.filler"
  fi
  [ "$(stat -f -c %a "$1")" -eq "$2" ] || fail "could not leave $2 pages free"
}

# Descriptors a test runner leaves open would count against a descriptor
# limit; the programs start with the standard three only.
close_inherited_fds() {
  local fd
  for fd in $(ls /proc/$BASHPID/fd); do
    if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
  done
}

# run_in DIR CMD...: runs CMD in DIR with output to DIR/../console, its
# exit status in $STATUS. Signals keep their default disposition, so a
# program that does not handle one dies of it here.
run_in() {
  local dir=$1
  shift
  set +e
  (cd "$dir" && close_inherited_fds && exec "$@") >"$SCRATCH/console" 2>"$SCRATCH/errors" </dev/null
  STATUS=$?
  set -e
  CONSOLE="$SCRATCH/console"
  ERRORS="$SCRATCH/errors"
}

expect_status() {
  [ "$STATUS" -eq "$1" ] || { show_console; fail "exit status $STATUS, expected $1"; }
}

show_console() {
  echo "--- console:"
  tr '\r' '\n' <"$CONSOLE" | tail -n 15 || true
  echo "--- stderr:"
  cat "$ERRORS" || true
}

# The installer's failure report: a line end, the message with module and
# location, a line end, and nothing after it when output is redirected.
expect_report() {
  local message=$1
  local last
  last=$(tail -c 200 "$CONSOLE" | tr '\r' '\n' | tail -n 1)
  [[ "$last" =~ ^"$message in module DECOMP   at address "[0-9A-F]{4}:[0-9A-F]{4}$ ]] ||
    { show_console; fail "last line is not the '$message' report"; }
  # The report starts on a fresh row.
  local before
  before=$(tail -c $(( ${#last} + 2 )) "$CONSOLE" | head -c 1 | od -An -c | tr -d ' ')
  [ "$before" = '\n' ] || { show_console; fail "no line end before the report"; }
  [ "$(tail -c 1 "$CONSOLE" | od -An -c | tr -d ' ')" = '\n' ] || fail "report not ended by a line end"
  ! grep -q "Hit any key" "$CONSOLE" || fail "key prompt shown with output redirected"
  expect_status 255
}

# expect_absent DIR NAME...
expect_absent() {
  local dir=$1
  shift
  for f in "$@"; do [ ! -e "$(path_of "$dir" "$f")" ] || fail "$dir/$f exists"; done
}

# expect_same FILE REFERENCE
expect_same() {
  cmp -s "$1" "$2" || fail "$1 differs from $2"
}

# Member files of a few kinds; text members compress well, so a Payload is
# much smaller than its Bundle.
make_member() { "$PAYLOAD" gen "$2" "$3" "$4" >"$1"; }

# The drills' installer: three members in src/, packed into veld387.exe.
# Text compresses well, so the Payload is far smaller than the Bundle and
# each phase can be made to run out on its own.
make_drill_installer() {
  mkdir src
  make_member src/ONE.TXT 300000 text 1
  make_member src/TWO.TXT 120000 text 2
  make_member src/THREE.BIN 20000 random 3
  members=(ONE.TXT TWO.TXT THREE.BIN)
  "$PAYLOAD" pack veld387.exe src/ONE.TXT src/TWO.TXT src/THREE.BIN
}

# mount_ext4 DIR BYTES: a fresh ext4 image, loop-mounted, no blocks
# reserved (skips without loop devices).
mount_ext4() {
  mkdir -p "$1"
  truncate -s "$2" "$1.img"
  mkfs.ext4 -q -m 0 -F "$1.img" || skip "mkfs.ext4 failed"
  mount -o loop "$1.img" "$1" 2>/dev/null || skip "no loop devices"
  MOUNTS+=("$SCRATCH/$1")
}

# leave_free_blocks MOUNT BLOCKS: fillers take all but BLOCKS (or a block
# or two fewer) of the file system's blocks, $FREE says how many are left
# (ext4 counts in blocks, not pages).
leave_free_blocks() {
  local avail bs
  sync
  avail=$(stat -f -c %a "$1")
  bs=$(stat -f -c %S "$1")
  rm -f "$1"/.filler*
  sync
  avail=$(stat -f -c %a "$1")
  [ "$avail" -ge "$2" ] || fail "file system too small: $avail blocks free, $2 wanted"
  # The fillers' own extent blocks count too: topped up until exact.
  local i=0
  while [ "$avail" -gt "$2" ] && [ "$i" -lt 8 ]; do
    dd if=/dev/zero of="$1/.filler$i" bs="$bs" count=$((avail - $2)) 2>/dev/null || true
    sync
    avail=$(stat -f -c %a "$1")
    i=$((i + 1))
  done
  # (an extent block of a filler may take the last one or two)
  [ "$avail" -le "$2" ] || fail "could not leave $2 blocks free ($avail)"
  FREE=$avail
}

# empty_members FILE COUNT: an installer of COUNT empty members
# F0000000.TXT, F0000001.TXT, ...
empty_members() {
  seq -f 'F%07g.TXT           0      ' 0 $(($2 - 1)) | tr -d '\n' >"$1.bundle"
  "$VELD" compress "$1.bundle" "$1.lzh"
  { head -c 53950 /dev/zero; cat "$1.lzh"; } >"$1"
  rm "$1.bundle" "$1.lzh"
}

# A listing of DIR, names and bytes, hidden files included.
snapshot() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec md5sum {} + | sort -k2); }
