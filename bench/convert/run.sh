#!/usr/bin/env bash
# Conversion benchmark on a full-flash Intel HEX file (4 MiB of random data through objcopy).
#   bench/convert/run.sh [BUILD_DIR] [RUNS]      defaults: build 11
# Prints medians: fwbtool convert (HEX -> image -> fwb) against objcopy (HEX -> image) in the
# same run, image -> fwb, the in-process step times, and fwbtool's peak memory.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
runs="${2:-11}"
cmake --build "$build" --target fwbtool convert_bench >/dev/null
fwbtool="$PWD/$build/bin/fwbtool"
bench="$PWD/$build/bench/convert_bench"

work="$(mktemp -d /tmp/qrv-bench-convert-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 4194304 /dev/urandom >flash.bin
objcopy -I binary -O ihex flash.bin full.hex
cp flash.bin image.bin
echo "input: full.hex, $(stat -c %s full.hex) bytes; $runs runs each"

# "wall cpu" milliseconds of one run of the command (cpu = user + system, children included).
measure() {
  local TIMEFORMAT='%3R %3U %3S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }'
}
median() {
  sort -n | awk '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m }'
}
# Median wall and cpu milliseconds of a file of measure lines.
medians() { echo "$(cut -d' ' -f1 "$1" | median) $(cut -d' ' -f2 "$1" | median)"; }

: >convert.ms; : >objcopy.ms; : >image.ms
for ((i = 0; i < runs; i++)); do
  measure "$fwbtool" convert full.hex >>convert.ms
  measure objcopy -I ihex -O binary full.hex objcopy.bin >>objcopy.ms
  measure "$fwbtool" convert image.bin >>image.ms
done
"$fwbtool" convert full.hex >/dev/null
cmp -s full.BIN flash.bin || { echo "fwbtool's image differs from the input" >&2; exit 1; }

read -r convert convertCpu < <(medians convert.ms)
read -r objcopy objcopyCpu < <(medians objcopy.ms)
read -r image imageCpu < <(medians image.ms)
echo "medians, milliseconds                              wall      cpu"
printf '  %-46s %8s %8s\n' "fwbtool convert full.hex (HEX -> image -> fwb)" "$convert" "$convertCpu"
printf '  %-46s %8s %8s\n' "objcopy -I ihex -O binary (HEX -> image)" "$objcopy" "$objcopyCpu"
printf '  %-46s %8s %8s\n' "fwbtool convert image.bin (image -> fwb)" "$image" "$imageCpu"
awk -v a="$convert" -v b="$objcopy" -v c="$convertCpu" -v d="$objcopyCpu" \
  'BEGIN { printf "  ratio fwbtool / objcopy: wall %.2f, cpu %.2f (goal <= 0.6)\n", a / b, c / d }'

peak=$(/usr/bin/time -v "$fwbtool" convert full.hex 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident/ { print $2 }')
echo "  fwbtool convert full.hex peak memory: ${peak} KiB (goal < 16384)"

"$bench" full.hex image.bin "$work" "$runs"
