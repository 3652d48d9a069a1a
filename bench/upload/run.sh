#!/usr/bin/env bash
# Upload benchmark: whole uploads of random blocks against qrv750-modem pacing itself at the
# baud rate, the sequencer ticked as fwbtool upload ticks it. Builds nothing.
#   bench/upload/run.sh [BUILD_DIR] [RUNS] [BLOCK_COUNTS]     defaults: build 3 64,128
# First at 19200 and 38400 baud with an instant erase (--erase-time 0: the erase is the
# modem's time, not the uploader's), then the modem's default erase of 0.3 s for its share.
# About 12 minutes with the defaults; BLOCK_COUNTS 512 takes 15 minutes a run (both erase times).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build="${1:-build}"
runs="${2:-3}"
blocks="${3:-64,128}"
bench="$build/bench/upload_bench"
bench_needs "$build" "$bench" "$build/bin/qrv750-modem"
load="$(cut -d' ' -f1 /proc/loadavg)"
if awk -v l="$load" 'BEGIN { exit !(l > 1) }'; then
  echo "note: load average $load; a busy machine delays ticks and replies" >&2
fi

"$bench" --bin "$build/bin" --bauds 19200,38400 --blocks "$blocks" --runs "$runs" --erase-time 0
echo
"$bench" --bin "$build/bin" --bauds 19200,38400 --blocks "${blocks%%,*}" --runs "$runs" --erase-time 0.3
