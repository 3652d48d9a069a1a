#!/usr/bin/env bash
# Many-port benchmark: fwbtool upload to 1, 4, 16 and 32 simulated modems at once, pacing
# themselves at 38400 baud, all taking the same file. Builds nothing.
#   bench/manyports/run.sh [BUILD_DIR] [BLOCKS] [MODEM_COUNTS]     defaults: build 256 1,4,16,32
# A whole flash is 4096 blocks (about 21 minutes a count at 38400 baud); 256 blocks take about
# 80 seconds a count.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build="${1:-build}"
blocks="${2:-256}"
counts="${3:-1,4,16,32}"
bench="$build/bench/many_ports_bench"
bench_needs "$build" "$bench" "$build/bin/fwbtool" "$build/bin/qrv750-modem" /usr/bin/time
bench_header "many ports"
"$bench" --bin "$build/bin" --modems "$counts" --blocks "$blocks" --baud 38400 --erase-time 0
bench_footer
