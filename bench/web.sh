#!/usr/bin/env bash
# The web page's test of an installer whose Payload is 32 MiB (72 MiB of
# the text corpus, level 6), in headless Chromium, beside veld test of the
# same file, the two in turn: best and median wall time of ROUNDS each
# (default 5), after one round that is not counted, and the median of the
# rounds' ratios.
#   BUILD=build bench/web.sh [ROUNDS]
#   BIN=DIR bench/web.sh ...    # the programs already in DIR, the page in DIR/../web
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
rounds=${1:-5}
bash scripts/need.sh web >/dev/null
find_programs veld veld_bench veld_web
web=$(realpath "$bin/../web")
work=$(mktemp -d "${TMPDIR:-/tmp}/veld-web-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin/veld_bench" gen text 72m "$work/text"
"$bin/veld" pack -q -o "$work/veld387.exe" "TEXT.TXT=$work/text"
echo "installer: $(stat -c %s "$work/veld387.exe") bytes, Payload $(( $(stat -c %s "$work/veld387.exe") - 53950 )) bytes"

node bench/web_bench.mjs "$web" "$work/veld387.exe" "$rounds" "$bin/veld"
