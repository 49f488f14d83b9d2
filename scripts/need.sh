#!/usr/bin/env bash
# Installs the Debian packages a command needs and lacks, before it builds.
#   bash scripts/need.sh demo|dos|dos386|windows|web|test...
# demo: what the demo builds with; dos, dos386, windows: what the 8086 DOS,
# the C++ DOS or the Windows installer stub is built with
# (scripts/stub.sh); web: what the web page is built and checked with
# (emscripten, Debian's chromium, and the page cases' npm packages in
# tests/web); test: everything the test command uses, the web group
# included, and then the npm packages of the DOS and the page cases
# (`npm ci` from their lock files) when they are not there as locked.
# Nothing is installed, and the package lists are not updated, when all are
# there. Not root: sudo without a password prompt (sudo -n), so it never
# waits for a terminal; when neither works, one message names the missing
# packages and the commands to run, and the exit status is 1. While
# another program holds the package lock (an unattended upgrade, another
# apt), it waits, up to NEED_LOCK_WAIT seconds (default 600), then says so
# in one line.
set -euo pipefail

demo=(cmake make g++ libsodium-dev)
dos=(nasm)
dos386=(clang-14 lld-14 llvm-14)
windows_bare=(g++-mingw-w64-x86-64)
# The page's fonts; emscripten's and chromium's recommends are not needed.
web=(fonts-dejavu-core)
web_bare=(emscripten chromium)
test=("${demo[@]}" libgtest-dev lhasa clang libclang-rt-14-dev tmux pkgconf
      "${dos386[@]}" "${dos[@]}" dosbox mtools dosfstools minisign osslsigncode openssl
      "${web[@]}")
# wine's recommends would pull some 100 packages more: none are needed.
test_bare=("${windows_bare[@]}" wine wine64 "${web_bare[@]}")

[ $# -gt 0 ] || { echo "usage: need.sh demo|dos|dos386|windows|web|test..." >&2; exit 2; }
want=() want_bare=() npm_dirs=()
top=${BASH_SOURCE[0]%/*}/..
[[ ${BASH_SOURCE[0]} == */* ]] || top=..
for group in "$@"; do
  case $group in
    demo) want+=("${demo[@]}") ;;
    dos) want+=("${dos[@]}") ;;
    dos386) want+=("${dos386[@]}") ;;
    windows) want_bare+=("${windows_bare[@]}") ;;
    web) want+=("${web[@]}"); want_bare+=("${web_bare[@]}")
      command -v node >/dev/null || want+=(nodejs)
      command -v npm >/dev/null || want+=(npm)
      npm_dirs+=("$top/tests/web") ;;
    test) want+=("${test[@]}"); want_bare+=("${test_bare[@]}")
      # node and npm are Debian's unless the machine has its own (whose
      # node brings its npm, which Debian's npm would conflict with).
      command -v node >/dev/null || want+=(nodejs)
      command -v npm >/dev/null || want+=(npm)
      npm_dirs+=("$top/tests/dos" "$top/tests/web") ;;
    *) echo "need.sh: unknown package group '$group' (demo, dos, dos386, windows, web, test)" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "need.sh: not a Debian system; make sure these (or their equivalents) are installed: ${want[*]} ${want_bare[*]}" >&2
  exit 0
fi

# Installed means dpkg's "install ok installed", not merely known to dpkg.
missing() {
  local p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" = "ii " ] || echo "$p"
  done
}
mapfile -t todo < <(missing "${want[@]}")
mapfile -t todo_bare < <(missing "${want_bare[@]}")
all=("${todo[@]}" "${todo_bare[@]}")

# The npm packages, as the committed lock file pins them, without install
# scripts; a stamp of the lock file skips an install that is up to date.
npm_packages() {
  local d
  for d in "${npm_dirs[@]}"; do
    [ -f "$d/package-lock.json" ] || continue
    cmp -s "$d/package-lock.json" "$d/node_modules/.veld-lock" && continue
    echo "== Installing the npm packages of $(cd "$d" && pwd) (npm ci)"
    (cd "$d" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error </dev/null >/dev/null) ||
      { echo "need.sh: npm ci failed in $d" >&2; exit 1; }
    cp "$d/package-lock.json" "$d/node_modules/.veld-lock"
  done
}
[ ${#all[@]} -gt 0 ] || { npm_packages; exit 0; }

commands=("apt-get update")
[ ${#todo[@]} -eq 0 ] || commands+=("apt-get install ${todo[*]}")
[ ${#todo_bare[@]} -eq 0 ] || commands+=("apt-get install --no-install-recommends ${todo_bare[*]}")
tell() {
  local c
  echo "need.sh: $1: ${all[*]}" >&2
  echo "need.sh: install them as root, then run this command again:" >&2
  for c in "${commands[@]}"; do echo "    sudo $c" >&2; done
}

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true </dev/null 2>/dev/null; then
  as_root=(sudo -n)
else
  tell "missing Debian packages, and no root or password-less sudo to install them"
  exit 1
fi

echo "== Installing the missing Debian packages: ${all[*]}"
# apt's own chatter goes to a log, shown only when it fails.
log=$(mktemp "${TMPDIR:-/tmp}/need.XXXXXX")
trap 'rm -f "$log"' EXIT
wait_s=${NEED_LOCK_WAIT:-600}
locked=
apt() {
  local deadline=$((SECONDS + wait_s)) told= from
  while :; do
    from=$(wc -l <"$log")
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" </dev/null >>"$log" 2>&1 && return 0
    # grep reads to the end (no -q), so tail never meets a closed pipe.
    tail -n +"$((from + 1))" "$log" | grep -E 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' >/dev/null ||
      return 1
    [ $SECONDS -lt $deadline ] || { locked=1; return 1; }
    [ -n "$told" ] || echo "need.sh: another program holds the package lock; waiting for it (up to ${wait_s} s)" >&2
    told=1
    sleep 1
  done
}
if ! { apt update -qq &&
       { [ ${#todo[@]} -eq 0 ] || apt install -y -qq "${todo[@]}"; } &&
       { [ ${#todo_bare[@]} -eq 0 ] || apt install -y -qq --no-install-recommends "${todo_bare[@]}"; }; }; then
  if [ -n "$locked" ]; then
    echo "need.sh: another program still holds the package lock after ${wait_s} s; run this command again once it is done (missing: ${all[*]})" >&2
    exit 1
  fi
  tail -n 20 "$log" >&2
  tell "apt-get failed to install the missing Debian packages"
  exit 1
fi
npm_packages
