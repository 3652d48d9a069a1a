#!/usr/bin/env bash
# The figures of this checkout in one go, shorter than bench/run.sh: about 7 minutes on an idle
# machine. Builds a Release tree (BUILD_DIR, default build-rel, -j4) with the benchmarks, then:
#   the lines and files of each part against BASE (default 1a133c0), duplicates over src/,
#   conversion (21 runs), then side by side the upload (one run of 64 blocks), many ports
#   (256 blocks to 1 and 32 modems), network ports (128 blocks, 8 modems), the ledger, start to
#   READY and the Ctrl-C during a flood, and last, alone so that its clicks wait for nothing of
#   ours, the production line (256 blocks to 32 modems, fwbtool then the window) LINE_ROUNDS times
#   (default 2, 2.5 minutes each): the window's CPU over fwbtool's moves by 0.3 from run to run.
# Every log goes to OUT (default BUILD_DIR/measure); the figures are printed at the end.
#   bench/measure/all.sh [BUILD_DIR] [OUT] [BASE] [LINE_ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build="${1:-build-rel}"
out="${2:-$build/measure}"
base="${3:-1a133c0}"
lineRounds="${4:-2}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  scripts/configure bench/measure/all.sh "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQRV_BUILD_TESTS=ON -DQRV_BENCH=ON
fi
targets=(fwbtool qrv750-modem convert_bench upload_bench many_ports_bench line_bench flood_stop_bench)
cmake --build "$build" -j4 --target "${targets[@]}" >"$out/build.log" 2>&1 ||
  { echo "the build failed: $out/build.log" >&2; exit 1; }

bench_header "measures" | tee "$out/header.txt"
bench/measure/lines.sh "$base" HEAD >"$out/lines.md"
duplicates --repo src --most 40 --seconds 120 >"$out/duplicates.txt"
bench/convert/run.sh "$build" 21 >"$out/convert.txt" 2>&1

# These wait on paced modems nearly all the time: side by side they take the longest one's time.
work="$(mktemp -d /tmp/qrv-measure-XXXXXX)"
trap 'rm -rf "$work"' EXIT
head -c $((48 * 1024)) /dev/urandom >"$work/fw.bin"
pids=()
bench/upload/run.sh "$build" 1 64 >"$out/upload.txt" 2>&1 & pids+=($!)
bench/manyports/run.sh "$build" 256 1,32 >"$out/manyports.txt" 2>&1 & pids+=($!)
bench/netports/run.sh "$build" 128 8 >"$out/netports.txt" 2>&1 & pids+=($!)
{
  bench/ledger/run.sh "$build" 11
  bench/ready/run.sh "$build" "" 7
  echo "Ctrl-C during a flood, 48 blocks, 3 runs a flood, $(date -u '+%H:%M UTC'), load average $(bench_load)"
  "$build/bench/flood_stop_bench" "$build/bin/fwbtool" "$work/fw.bin" 3
} >"$out/small.txt" 2>&1 & pids+=($!)
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
lines=()
for ((r = 1; r <= lineRounds; r++)); do
  bench/line/run.sh "$build" 256 32 fwbtool,window >"$out/line-$r.txt" 2>&1 || failed=1
  lines+=("line-$r.txt")
done
# The window's row of "against fwbtool": worst line, worst/worst, median/med, cpu, click max.
for f in "${lines[@]}"; do awk '/^against fwbtool/ { on = 1 } on && $1 == "window" { print $5, $6 }' "$out/$f"; done >"$out/line-rows.txt"
minMedian() {
  sort -n | awk '{ v[NR] = $1 } END { printf "min %s median %s", v[1], NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "production line, $lineRounds rounds: window CPU / fwbtool CPU $(cut -d' ' -f1 "$out/line-rows.txt" | minMedian);" \
  "slowest click $(cut -d' ' -f2 "$out/line-rows.txt" | minMedian) ms" >"$out/line-summary.txt"

for f in lines.md duplicates.txt convert.txt upload.txt manyports.txt netports.txt small.txt "${lines[@]}" line-summary.txt; do
  echo "== $f"
  cat "$out/$f"
  echo
done
bench_footer
[[ $failed -eq 0 ]] || { echo "a benchmark failed: see its log in $out" >&2; exit 1; }
