#!/usr/bin/env bash
# How soon fwbtool upload gets going: from its start to the modem's READY, against
# qrv750-modem on a pseudo-terminal answering at once, and from its start to its exit for a
# port that does not exist. Builds nothing; with a second build directory (another commit's),
# both are measured side by side, run after run.
#   bench/ready/run.sh [BUILD_DIR] [OTHER_BUILD_DIR] [RUNS]      defaults: build, none, 7
# READY is taken from fwbtool's own report: the run's wall time less upload_seconds (READY to
# THANK YOU) of a one-block upload, so the short end after THANK YOU counts as before READY.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
builds=("${1:-build}")
[[ -n "${2:-}" ]] && builds+=("$2")
runs="${3:-7}"
for build in "${builds[@]}"; do bench_needs "$build" "$build/bin/fwbtool" "$build/bin/qrv750-modem" /usr/bin/jq; done
dir="$(mktemp -d /tmp/qrv-readybench-XXXXXX)"
modem=""
cleanup() {
  [[ -n "$modem" ]] && kill "$modem" 2>/dev/null && wait "$modem" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
head -c 1024 /dev/urandom >"$dir/fw.bin"
mkdir -p "$dir/none"

now() { echo "${EPOCHREALTIME/,/.}"; }

# Seconds from the start of fwbtool to READY, one upload to a modem started for it.
to_ready() {  # BUILD
  local bin="$1/bin" log="$dir/modem.log" started ended
  rm -f "$dir/report.json"
  "$bin/qrv750-modem" --link "$dir/dosdevices/com1" --flash "$dir/flash.bin" --erase-time 0 --once >"$log" 2>&1 &
  modem=$!
  for _ in $(seq 100); do grep -q 'listening on' "$log" && break; sleep 0.05; done
  started="$(now)"
  "$bin/fwbtool" upload --port 1 --dosdevices "$dir/dosdevices" --report "$dir/report.json" "$dir/fw.bin" \
    >"$dir/upload.out" 2>&1 || { echo "upload failed: $(tail -n 3 "$dir/upload.out")" >&2; exit 1; }
  ended="$(now)"
  wait "$modem" || true
  modem=""
  awk -v s="$started" -v e="$ended" -v u="$(jq '.ports[0].upload_seconds' "$dir/report.json")" \
    'BEGIN { printf "%.3f\n", e - s - u }'
}

# Seconds from the start of fwbtool to its exit for a port with no device.
to_missing() {  # BUILD
  local started ended
  started="$(now)"
  if "$1/bin/fwbtool" upload --port 17 --dosdevices "$dir/none" "$dir/fw.bin" >"$dir/missing.out" 2>&1; then
    echo "a missing port uploaded?" >&2
    exit 1
  fi
  ended="$(now)"
  grep -q "does not exist" "$dir/missing.out" || { echo "no word of the missing port: $(cat "$dir/missing.out")" >&2; exit 1; }
  awk -v s="$started" -v e="$ended" 'BEGIN { printf "%.3f\n", e - s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s to %s", lo, hi }'; }

bench_header "start to READY"
echo "$runs runs each, one block, qrv750-modem unpaced (--erase-time 0)"
for ((r = 1; r <= runs; r++)); do
  for i in "${!builds[@]}"; do
    to_ready "${builds[$i]}" >>"$dir/ready-$i.txt"
    to_missing "${builds[$i]}" >>"$dir/missing-$i.txt"
  done
done
printf '| build | start to READY s (median) | range | start to the end of a missing port s (median) | range |\n'
printf '| --- | ---: | ---: | ---: | ---: |\n'
for i in "${!builds[@]}"; do
  printf '| %s | %s | %s | %s | %s |\n' "${builds[$i]}" "$(median <"$dir/ready-$i.txt")" "$(range <"$dir/ready-$i.txt")" \
    "$(median <"$dir/missing-$i.txt")" "$(range <"$dir/missing-$i.txt")"
done
bench_footer
