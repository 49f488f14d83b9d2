#!/usr/bin/env bash
# The web page in one command: installs what it lacks of the demo's and the
# page's packages (scripts/need.sh demo windows dos web), builds (Release)
# into build/ (the page lands in build/web/, with the Linux, Windows and
# DOS stubs beside it), serves build/web/ on 127.0.0.1 and opens it in the
# browser when there is a display; Ctrl-C stops the server.
#   bash scripts/web.sh [PORT]      (default 8387)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8387}

bash scripts/need.sh demo dos windows web

echo "== Building (Release) into build/"
# As the demo: a fresh build/ without the tests, one the test command
# configured keeps them.
tests=()
[ -f build/CMakeCache.txt ] || tests=(-DVELD_TESTS=OFF)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${tests[@]}" >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target veld_web >/dev/null
[ -f build/web/veld_web.wasm ] || { echo "web.sh: build/web/ was not made (is emcc installed?)" >&2; exit 1; }

url=http://127.0.0.1:$port/
echo "== Serving build/web/ at $url (Ctrl-C stops it)"
node web/serve.mjs build/web "$port" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
trap 'exit 0' INT TERM
sleep 0.5
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && command -v xdg-open >/dev/null; then
  xdg-open "$url" >/dev/null 2>&1 || true
else
  echo "== No display here: open $url in a browser"
fi
wait "$server"
