# Shared by the bench scripts (sourced): run from the project's top folder.

# Sets bin to the folder of the programs measured: BIN when given (a build
# made elsewhere), else a Release build in BUILD (default build/) of the
# named targets.
find_programs() {
  if [[ -n ${BIN:-} ]]; then
    bin=$(realpath "$BIN")
  else
    local build=${BUILD:-build}
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "$(nproc)" --target "$@" >/dev/null
    bin=$(realpath "$build/bin")
  fi
}
