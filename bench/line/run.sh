#!/usr/bin/env bash
# Production line benchmark: the same firmware to 32 simulated modems pacing themselves at
# 38400 baud, first by `fwbtool upload --port 1-32`, then from the production line window
# (Qt, offscreen) in the benchmark's own process, the modems started afresh for each. Builds
# nothing.
#   bench/line/run.sh [BUILD_DIR] [BLOCKS] [MODEMS] [MODES]     defaults: build 256 32 fwbtool,window
# 256 blocks take about 80 seconds a mode; MODES may add `core` (the window's core ticked by a
# timer, without its widgets), and `window-net` or `core-net`: the same with the modems behind
# one ser2net and Com N linked to its rfc2217 address (bench/line/run.sh build 128 8
# fwbtool,window,window-net is the network ports' figure).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build="${1:-build}"
blocks="${2:-256}"
modems="${3:-32}"
modes="${4:-fwbtool,window}"
bench="$build/bench/line_bench"
programs=("$bench" "$build/bin/fwbtool" "$build/bin/qrv750-modem" /usr/bin/time)
[[ "$modes" == *-net* ]] && programs+=(/usr/sbin/ser2net)
bench_needs "$build" "${programs[@]}"
bench_header "production line"
QT_QPA_PLATFORM=offscreen "$bench" --bin "$build/bin" --modems "$modems" --blocks "$blocks" --baud 38400 \
  --erase-time 0 --modes "$modes"
bench_footer
