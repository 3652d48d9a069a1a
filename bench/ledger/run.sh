#!/usr/bin/env bash
# fwbtool ledger over a line's day: 5 stations, 25 runs of 8 ports each, 1000 ports' ends, each
# in its station's ledger and in its run's report (125 reports), so that every port's end is
# found twice and printed once. Prints the median wall time and the peak memory of RUNS merges,
# and checks that the merge has the 1000 lines.
#   bench/ledger/run.sh [BUILD_DIR] [RUNS]     defaults: build 11
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build="${1:-build}"
runs="${2:-11}"
cmake --build "$build" --target fwbtool >/dev/null
fwbtool="$build/bin/fwbtool"
bench_needs "$build" "$fwbtool" /usr/bin/time
day="$(mktemp -d)"
trap 'rm -rf "$day"' EXIT

# The day's files, as the line windows of the five stations would have left them in one folder.
awk -v dir="$day" 'BEGIN {
  header = "ended,station,program,port,device,device_target,unit,outcome,blocks_sent,block_count,resends,seconds,file,input_sha256,file_sha256,image_sum,report"
  sha1 = "3f9a6c0d2b7e4f1a8c5d9e0b6a3f2c1d7e4b8a9c0d1e2f3a4b5c6d7e8f9a0b1c"
  sha2 = "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f1e0d9c8b7a6f5e4d3c2b1a0f9e8d"
  for (s = 1; s <= 5; s++) {
    ledger = sprintf("%s/ledger-Bench_%d-2027-01-04.csv", dir, s)
    print header > ledger
    for (r = 0; r < 25; r++) {
      minute = 6 * 60 + r * 20 + s
      started = sprintf("2027-01-04T%02d:%02d:00Z", int(minute / 60), minute % 60)
      report = sprintf("line-Bench_%d-2027-01-04T%02d-%02d-00Z.json", s, int(minute / 60), minute % 60)
      json = dir "/" report
      printf "{\n  \"program\": \"qrv750-line 0.1.0\",\n  \"started\": \"%s\",\n", started > json
      printf "  \"ended\": \"2027-01-04T%02d:%02d:30Z\",\n  \"station\": \"Bench %d\",\n", int((minute + 3) / 60), (minute + 3) % 60, s > json
      printf "  \"file\": \"/srv/fw/qrv750-v2.3.hex\",\n  \"input_sha256\": \"%s\",\n  \"file_sha256\": \"%s\",\n", sha1, sha2 > json
      printf "  \"image_sum\": \"1A2B\",\n  \"ports\": [\n" > json
      for (p = 1; p <= 8; p++) {
        ended = sprintf("2027-01-04T%02d:%02d:%02dZ", int((minute + 2) / 60), (minute + 2) % 60, 20 + p)
        unit = sprintf("U-%d%02d%d", s, r, p)
        target = sprintf("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A%d%d-if00-port0", s, p)
        printf "%s,Bench %d,qrv750-line 0.1.0,%d,/home/op/dosdevices/com%d,%s,%s,complete,512,512,0,140.125,/srv/fw/qrv750-v2.3.hex,%s,%s,1A2B,%s\n", ended, s, p, p, target, unit, sha1, sha2, report > ledger
        printf "    {\"port\": %d, \"unit\": \"%s\", \"device\": \"/home/op/dosdevices/com%d\", \"device_target\": \"%s\", \"started\": \"%s\", \"ended\": \"%s\", \"outcome\": \"complete\", \"blocks_sent\": 512, \"block_count\": 512, \"resends\": 0, \"seconds\": 140.125, \"upload_seconds\": 139.5, \"texts\": [\"The 750 will re-boot. Upload is complete\"], \"errors\": []}%s\n", p, unit, p, target, started, ended, p < 8 ? "," : "" > json
      }
      printf "  ]\n}\n" > json
      close(json)
    }
    close(ledger)
  }
}'

bench_header "fwbtool ledger over 5 ledgers and 125 reports (1000 ports' ends, each twice)"
times=()
# /usr/bin/time gives the wall time in hundredths of a second only: the wall time is the shell's
# clock around the run, in milliseconds.
for ((i = 0; i < runs; i++)); do
  started="${EPOCHREALTIME/,/.}"
  /usr/bin/time -f "%M" -o "$day/time.txt" "$fwbtool" ledger "$day" >"$day/merged.out"
  ended="${EPOCHREALTIME/,/.}"
  times+=("$(awk -v s="$started" -v e="$ended" 'BEGIN { printf "%.4f", e - s }') $(cat "$day/time.txt")")
done
lines=$(($(wc -l <"$day/merged.out") - 1))
[ "$lines" -eq 1000 ] || { echo "the merge has $lines lines, not 1000" >&2; exit 1; }
printf '%s\n' "${times[@]}" | sort -n | awk -v runs="$runs" '
  { wall[NR] = $1; if ($2 > peak) peak = $2 }
  END { printf "merge of 1000 lines: median %.1f ms wall (fastest %.1f, slowest %.1f, %d runs), peak memory %.1f MiB\n",
        wall[int((NR + 1) / 2)] * 1000, wall[1] * 1000, wall[NR] * 1000, runs, peak / 1024 }'
bench_footer
