#!/usr/bin/env bash
# The project's test command: the normal build and its tests, the installed
# package used from outside, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short fuzz pass. It first installs the
# Debian packages it lacks (scripts/need.sh). JOBS limits the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

bash scripts/need.sh test

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELD_TESTS=ON -DVELD_SANITIZE=OFF >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The installed package, used from outside the tree.
bash scripts/install_check.sh build

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELD_TESTS=ON -DVELD_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The fuzz targets, a short bounded pass over each seed corpus
# (scripts/fuzz.sh with a longer time for a real fuzzing session).
JOBS=$jobs bash scripts/fuzz.sh 10
