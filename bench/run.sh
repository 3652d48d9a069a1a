#!/usr/bin/env bash
# The benchmarks in one run, on one build, one after the other, so that their figures come
# from the same machine in the same state.
#   bench/run.sh [BUILD_DIR] [CONVERT_RUNS] [UPLOAD_RUNS] [BLOCK_COUNTS] [MANY_PORT_BLOCKS]
#   defaults: build 21 3 64,128 256 (about 22 minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
build="${1:-build}"
convertRuns="${2:-21}"
uploadRuns="${3:-3}"
blocks="${4:-64,128}"
manyPortBlocks="${5:-256}"
[[ -f "$build/CMakeCache.txt" ]] || scripts/build "$build" >/dev/null
cmake --build "$build" --target fwbtool qrv750-modem convert_bench upload_bench many_ports_bench line_bench >/dev/null

compiler="$(grep -E '^CMAKE_CXX_COMPILER:' "$build/CMakeCache.txt" | cut -d= -f2)"
echo "benchmarks of $(bench_commit)," \
  "$(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) CPUs, load average $(bench_load);" \
  "$("$compiler" --version | head -n 1); build type" \
  "$(grep -E '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2)"
echo
echo "== conversion"
bench/convert/run.sh "$build" "$convertRuns"
echo
echo "== upload"
bench/upload/run.sh "$build" "$uploadRuns" "$blocks"
echo
echo "== many ports"
bench/manyports/run.sh "$build" "$manyPortBlocks"
echo
echo "== production line"
bench/line/run.sh "$build" "$manyPortBlocks"
echo
echo "== network ports"
bench/netports/run.sh "$build"
echo
echo "== ledger"
bench/ledger/run.sh "$build"
echo
bench_footer
