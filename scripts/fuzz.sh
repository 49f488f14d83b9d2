#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one on a scratch copy of its
# seed corpus for a bounded time. Any crash, leak, timeout or sanitizer
# report fails the run; its reproducer is kept under <build>/fuzz-run/.
#
#   bash scripts/fuzz.sh [seconds per target] [target...]
#
# Default 600 seconds per target; the test command runs a short pass.
# BUILD_DIR picks the build directory (default build-fuzz), JOBS the
# parallel jobs (default all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
build=${BUILD_DIR:-build-fuzz}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELD_FUZZ=ON -DVELD_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
if ! cmake --build "$build" -j "$jobs" --target fuzzers >"$build/fuzz-build.log" 2>&1; then
  tail -n 40 "$build/fuzz-build.log"
  echo "fuzz: the targets did not build (log: $build/fuzz-build.log)" >&2
  exit 1
fi

# Target name -> corpus folder: fuzz_<name> runs on fuzz/corpus/<name>.
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for d in fuzz/corpus/*/; do
    name=$(basename "$d")
    [ -x "$build/bin/fuzz_$name" ] && targets+=("$name")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
printf '%-16s %8s %10s %8s %8s  %s\n' target seconds exec/s cov ft result
for name in "${targets[@]}"; do
  run="$build/fuzz-run/$name"
  rm -rf "$run"
  mkdir -p "$run/corpus"
  cp -r "fuzz/corpus/$name/." "$run/corpus/"
  log="$run/log"
  if "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$run/" "$run/corpus" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log)"
    status=1
  fi
  # The last status line carries the final coverage figures.
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  execs=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$log")
  printf '%-16s %8s %10s %8s %8s  %s\n' "$name" "$seconds" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
  if [ "$result" != ok ]; then
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20 || true
  fi
done
exit $status
