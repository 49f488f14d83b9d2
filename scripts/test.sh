#!/usr/bin/env bash
# The project's test command: the normal build and its tests, the installed
# package used from outside, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short fuzz pass. It first installs the
# Debian packages it lacks (scripts/need.sh). JOBS limits the parallel jobs.
#
# Quiet: the terminal gets a line per failing test or step and a summary
# that names the log holding everything (build/test-log.txt; TEST_LOG
# names another file), and ends with "N passed, N failed". The
# exit status is 1 when anything failed. VERBOSE=1 shows the whole log.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
log=${TEST_LOG:-$PWD/build/test-log.txt}
mkdir -p "$(dirname "$log")"
: >"$log"

if [ "${VERBOSE:-0}" = 1 ]; then
  exec > >(tee -a "$log") 2>&1
else
  # The terminal keeps fd 3; everything else goes to the log.
  exec 3>&1 >>"$log" 2>&1
fi
say() { if [ "${VERBOSE:-0}" = 1 ]; then echo "$*"; else echo "$*" >&3; fi; }

passed=0 failed=0 broken=()
# A step that is no ctest run: one line when it fails.
step() {
  local what=$1
  shift
  echo "== $what"
  if ! "$@"; then
    broken+=("$what")
    say "FAILED: $what (see $log)"
  fi
}
# The tests of one build: one line per failing test, counts for the summary.
tests_of() {
  local dir=$1
  shift
  echo "== tests in $dir"
  local status=0
  env "$@" ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=$?
  local total=0 bad=0 line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    bad=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
  fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if [ -f "$dir/Testing/Temporary/LastTestsFailed.log" ] && [ "$bad" -gt 0 ]; then
    while IFS=: read -r _ name; do say "FAILED: $dir: $name"; done <"$dir/Testing/Temporary/LastTestsFailed.log"
  elif [ $status -ne 0 ]; then
    broken+=("tests in $dir")
    say "FAILED: tests in $dir (see $log)"
  fi
}
# A build that fails leaves nothing to test: say so and stop.
build() {
  local dir=$1
  shift
  echo "== building $dir"
  if ! { cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs"; }; then
    say "FAILED: the build in $dir; its errors are in $log"
    say "$passed passed, $((failed + 1)) failed"
    exit 1
  fi
}

say "test.sh: building and testing; the whole log goes to $log"
if ! bash scripts/need.sh test; then
  say "FAILED: scripts/need.sh test (see $log)"
  say "0 passed, 1 failed"
  exit 1
fi

build build -DCMAKE_BUILD_TYPE=Release -DVELD_TESTS=ON -DVELD_SANITIZE=OFF
tests_of build

# The installed package, used from outside the tree.
step "install check" bash scripts/install_check.sh build

build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELD_TESTS=ON -DVELD_SANITIZE=ON
tests_of build-asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

# The fuzz targets, a short bounded pass over each seed corpus
# (scripts/fuzz.sh with a longer time for a real fuzzing session).
step "fuzz pass" env JOBS="$jobs" bash scripts/fuzz.sh 10

failed=$((failed + ${#broken[@]}))
warnings=$(grep -cE 'warning: .*\[-W[^]]+\]$' "$log" || true)
say "test.sh: $passed tests passed and $failed failed in build/ and build-asan/ (${#broken[@]} other steps failed); $warnings compiler warnings; whole log: $log"
say "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
