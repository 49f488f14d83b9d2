#!/usr/bin/env bash
# Cases of scripts/need.sh. Where a package must be missing, a stand-in
# dpkg-query on PATH says so (the machine's own packages are never
# touched), and a stand-in apt-get records its arguments and its input.
#   need_cases.sh CASE NEED_SH
set -euo pipefail
case_name=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/need-cases.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy another user can read, wherever the checkout lies.
need=$work/need.sh
install -m 644 "$2" "$need"
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "$*"; exit 77; }

# A PATH whose dpkg-query knows no package (with "installed": every
# package, installed) and whose apt-get only logs.
fake_path() {
  mkdir -p "$work/bin"
  if [ "${1:-}" = installed ]; then
    printf '#!/bin/sh\nprintf "ii "\n' >"$work/bin/dpkg-query"
  else
    printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
  fi
  cat >"$work/bin/apt-get" <<EOS
#!/bin/sh
if [ -t 0 ] || ! [ "\$(readlink /proc/self/fd/0)" = /dev/null ]; then echo "stdin not /dev/null" >>"$work/apt.log"; fi
echo "\$*" >>"$work/apt.log"
EOS
  chmod 755 "$work/bin/dpkg-query" "$work/bin/apt-get"
  # No sudo on this PATH: only the tools need.sh and the stand-ins use.
  for t in bash env id mktemp rm tail cat readlink wc grep sleep; do ln -s "$(command -v $t)" "$work/bin/$t"; done
  echo "$work/bin"
}

case $case_name in
  nothing_missing)
    # Everything there: nothing to do, nothing said, no root needed.
    out=$(bash "$need" test 2>&1) || skip "packages of the test command are missing here: $out"
    [ -z "$out" ] || fail "output with nothing missing: $out"
    if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
      out=$(setpriv --reuid=65534 --regid=65534 --clear-groups bash "$need" test 2>&1) ||
        fail "not root, nothing missing: exit $?: $out"
      [ -z "$out" ] || fail "output as another user: $out"
    fi
    # Not even the package lists are updated.
    path=$(fake_path installed)
    out=$(PATH=$path bash "$need" test 2>&1) || fail "all installed: exit $?: $out"
    [ -z "$out" ] && [ ! -e "$work/apt.log" ] || fail "all installed: $out $(cat "$work/apt.log" 2>/dev/null)"
    ;;
  no_way_to_install)
    path=$(fake_path)
    if [ "$(id -u)" -eq 0 ]; then
      command -v setpriv >/dev/null || skip "setpriv is not installed"
      run=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
    else
      run=()
    fi
    set +e
    out=$(PATH=$path "${run[@]}" bash "$need" demo 2>&1 </dev/null)
    status=$?
    set -e
    [ $status -eq 1 ] || fail "exit $status, not 1: $out"
    grep -q "^need.sh: missing Debian packages, and no root or password-less sudo to install them: cmake make g++ libsodium-dev$" <<<"$out" ||
      fail "no message naming the packages: $out"
    grep -q "^    sudo apt-get install cmake make g++ libsodium-dev$" <<<"$out" || fail "no command to run: $out"
    [ ! -e "$work/apt.log" ] || fail "apt-get ran: $(cat "$work/apt.log")"
    ;;
  installs_as_root)
    [ "$(id -u)" -eq 0 ] || skip "not root"
    path=$(fake_path)
    # apt-get must not read this pipe: it reads /dev/null.
    out=$(echo y | PATH=$path bash "$need" test 2>&1) || fail "exit $?: $out"
    want="update -qq
install -y -qq cmake make g++ libsodium-dev libgtest-dev lhasa clang libclang-rt-14-dev tmux pkgconf clang-14 lld-14 llvm-14 nasm dosbox mtools dosfstools minisign osslsigncode openssl fonts-dejavu-core nodejs npm
install -y -qq --no-install-recommends g++-mingw-w64-x86-64 wine wine64 emscripten chromium"
    [ "$(cat "$work/apt.log")" = "$want" ] || fail "apt-get calls: $(cat "$work/apt.log")"
    ;;
  waits_for_the_lock|lock_held_too_long)
    [ "$(id -u)" -eq 0 ] || skip "not root"
    path=$(fake_path)
    # Another program holds the lock for the first two calls, or for ever.
    tries=2
    [ "$case_name" = waits_for_the_lock ] || tries=1000000
    mv "$work/bin/apt-get" "$work/bin/apt-get.log"
    cat >"$work/bin/apt-get" <<EOS
#!/bin/sh
n=\$(cat "$work/held" 2>/dev/null || echo 0)
if [ "\$n" -lt $tries ]; then
  echo \$((n + 1)) >"$work/held"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
exec "$work/bin/apt-get.log" "\$@"
EOS
    chmod 755 "$work/bin/apt-get"
    set +e
    out=$(PATH=$path NEED_LOCK_WAIT=4 bash "$need" demo 2>&1)
    status=$?
    set -e
    if [ "$case_name" = waits_for_the_lock ]; then
      [ $status -eq 0 ] || fail "exit $status: $out"
      grep -q "^need.sh: another program holds the package lock; waiting for it (up to 4 s)$" <<<"$out" ||
        fail "no word of the wait: $out"
      [ "$(grep -c 'waiting for it' <<<"$out")" -eq 1 ] || fail "the wait told more than once: $out"
      [ "$(cat "$work/apt.log")" = "update -qq
install -y -qq cmake make g++ libsodium-dev" ] || fail "apt-get calls: $(cat "$work/apt.log")"
    else
      [ $status -eq 1 ] || fail "exit $status, not 1: $out"
      [ "$(tail -n 1 <<<"$out")" = "need.sh: another program still holds the package lock after 4 s; run this command again once it is done (missing: cmake make g++ libsodium-dev)" ] ||
        fail "no clear last line: $out"
      ! grep -q 'Could not get lock' <<<"$out" || fail "apt's own lines shown: $out"
    fi
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
