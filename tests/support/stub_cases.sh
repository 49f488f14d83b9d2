# Shared by the cases that run an installer stub on another system
# (tests/dos/dosbox_cases.sh, tests/windows/wine_cases.sh): sourced after
# `work` (the case's scratch folder) is set. Uses DECOMP (the Linux
# installer) and PAYLOAD (drill_payload) from the environment.

failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expect_eq() {  # what, expected, actual
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}

# The Linux installer's console text for the same Payload, with CR LF line
# ends: a DOS or Windows run must show exactly this.
linux_text() {  # installer-with-any-stub [folder...]
  local dir=$work/linux
  rm -rf "$dir"
  mkdir -p "$dir"
  for f in "${@:2}"; do mkdir -p "$dir/$f"; done
  local size
  size=$(stat -c %s "$DECOMP")
  { cat "$DECOMP"; head -c $((53950 - size)) /dev/zero; tail -c +53951 "$1"; } >"$dir/veld387.exe"
  chmod +x "$dir/veld387.exe"
  (cd "$dir" && ./veld387.exe </dev/null >"$work/linux.txt" 2>&1 || true)
  sed 's/$/\r/' "$work/linux.txt"
}

# Member data from the drills' generator.
gen() { "$PAYLOAD" gen "$1" "$2" "$3" >"$4"; }
