#!/usr/bin/env bash
# Network-port benchmark: 8 paced simulated modems behind one Debian ser2net, uploaded at once by
# fwbtool through rfc2217:// addresses, against the same 8 modems on local pseudo-terminals.
# Figure: each modem's upload time through a local pty over its upload time through ser2net
# (from the report's upload_seconds; goal at least 0.97 for every line). Builds nothing.
#   bench/netports/run.sh [BUILD_DIR] [BLOCKS] [MODEMS]      defaults: build 128 8
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build="${1:-build}"
blocks="${2:-128}"
modems="${3:-8}"
bin="$build/bin"
bench_needs "$build" "$bin/fwbtool" "$bin/qrv750-modem" /usr/sbin/ser2net /usr/bin/jq
dir="$(mktemp -d /tmp/qrv-netbench-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
head -c $((blocks * 1024)) /dev/urandom >"$dir/fw.bin"

# Paced modems as one process; waits until each has its link.
modems_at() {  # LINK_PREFIX FLASH
  "$bin/qrv750-modem" --count "$modems" --link "$1" --flash "$2" --baud 38400 --erase-time 0 --once \
    >"$dir/modems.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [[ "$(grep -c 'listening on' "$dir/modems.log")" -ge "$modems" ]] && return 0
    sleep 0.1
  done
  echo "the modems did not start: $(cat "$dir/modems.log")" >&2
  exit 1
}

bench_header "network ports"
echo "$modems modems, $blocks blocks each, 38400 baud"

# Reference: the same modems on local pseudo-terminals, ports 1 to N.
modems_at "$dir/dosdevices/com" "$dir/local.bin"
/usr/bin/time -f "%U %S %e" -o "$dir/local-time.txt" "$bin/fwbtool" upload --port "1-$modems" \
  --dosdevices "$dir/dosdevices" --report "$dir/local.json" "$dir/fw.bin" >"$dir/local.out" 2>&1 || { echo "local upload failed: $(tail -n 3 "$dir/local.out")" >&2; exit 1; }
wait "${pids[-1]}" || true

# Through ser2net: one telnet(rfc2217) accepter a modem, whose lines start at 9600.
base=$((20000 + RANDOM % 20000))
: >"$dir/ser2net.yaml"
addresses=()
for k in $(seq "$modems"); do
  cat >>"$dir/ser2net.yaml" <<YAML
connection: &m$k
  accepter: telnet(rfc2217),tcp,127.0.0.1,$((base + k))
  enable: on
  connector: serialdev,$dir/net/modem$k,9600n81,local
YAML
  addresses+=("rfc2217://127.0.0.1:$((base + k))")
done
modems_at "$dir/net/modem" "$dir/net.bin"
/usr/sbin/ser2net -n -d -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >"$dir/ser2net.log" 2>&1 &
pids+=($!)
sleep 1
ports="$(IFS=,; echo "${addresses[*]}")"
/usr/bin/time -f "%U %S %e" -o "$dir/time.txt" "$bin/fwbtool" upload --port "$ports" --report "$dir/net.json" \
  "$dir/fw.bin" >"$dir/net.out" 2>&1 || { echo "upload through ser2net failed: $(tail -n 3 "$dir/net.out")" >&2; exit 1; }

for k in $(seq "$modems"); do
  cmp -s <(head -c $((blocks * 1024)) "$dir/net-modem$k.bin") "$dir/fw.bin" || echo "modem $k: flash differs" >&2
done
printf '| modem | local s | through ser2net s | local / ser2net |\n| ---: | ---: | ---: | ---: |\n'
for k in $(seq "$modems"); do
  l="$(jq ".ports[$((k - 1))].upload_seconds" "$dir/local.json")"
  n="$(jq ".ports[$((k - 1))].upload_seconds" "$dir/net.json")"
  awk -v k="$k" -v l="$l" -v n="$n" 'BEGIN { printf "| %d | %.2f | %.2f | %.3f |\n", k, l, n, l / n }'
done
for run in local:local-time net:time; do
  read -r user sys wall <"$dir/${run#*:}.txt"
  awk -v what="${run%%:*}" -v u="$user" -v s="$sys" -v w="$wall" \
    'BEGIN { printf "fwbtool, %s: %.2f s CPU in %.1f s (%.3f of a core)\n", what, u + s, w, (u + s) / w }'
done
bench_footer
