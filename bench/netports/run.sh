#!/usr/bin/env bash
# Network-port benchmark: 8 paced simulated modems behind one Debian ser2net, uploaded at once by
# fwbtool through rfc2217:// addresses, against the same 8 modems on local pseudo-terminals.
# Figure: each modem's upload time through a local pty over its upload time through ser2net
# (from the report's upload_seconds; goal at least 0.97 for every line). ser2net runs twice: with
# its default chardelay (it holds what the modem sends for two characters' time) and with
# chardelay: false, as docs/device-servers.md advises. Builds nothing.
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

# Through ser2net: one telnet(rfc2217) accepter a modem, whose lines start at 9600; once with
# ser2net's default chardelay, once without it.
through_ser2net() {  # NAME CHARDELAY(default|false)
  local base=$((20000 + RANDOM % 20000)) addresses=() k
  : >"$dir/$1.yaml"
  for k in $(seq "$modems"); do
    cat >>"$dir/$1.yaml" <<YAML
connection: &m$k
  accepter: telnet(rfc2217),tcp,127.0.0.1,$((base + k))
  enable: on
  connector: serialdev,$dir/$1/modem$k,9600n81,local
YAML
    if [[ "$2" == false ]]; then printf '  options:\n    chardelay: false\n' >>"$dir/$1.yaml"; fi
    addresses+=("rfc2217://127.0.0.1:$((base + k))")
  done
  modems_at "$dir/$1/modem" "$dir/$1.bin"
  /usr/sbin/ser2net -n -d -c "$dir/$1.yaml" -P "$dir/$1.pid" >"$dir/$1-ser2net.log" 2>&1 &
  local server=$!
  pids+=("$server")
  sleep 1
  local ports
  ports="$(IFS=,; echo "${addresses[*]}")"
  /usr/bin/time -f "%U %S %e" -o "$dir/$1-time.txt" "$bin/fwbtool" upload --port "$ports" --report "$dir/$1.json" \
    "$dir/fw.bin" >"$dir/$1.out" 2>&1 || { echo "upload through ser2net ($1) failed: $(tail -n 3 "$dir/$1.out")" >&2; exit 1; }
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  for k in $(seq "$modems"); do
    cmp -s <(head -c $((blocks * 1024)) "$dir/$1-modem$k.bin") "$dir/fw.bin" || echo "modem $k ($1): flash differs" >&2
  done
}
through_ser2net net default
through_ser2net nodelay false

printf '| modem | local s | ser2net s | local / ser2net | ser2net, chardelay: false s | local / that |\n'
printf '| ---: | ---: | ---: | ---: | ---: | ---: |\n'
for k in $(seq "$modems"); do
  l="$(jq ".ports[$((k - 1))].upload_seconds" "$dir/local.json")"
  n="$(jq ".ports[$((k - 1))].upload_seconds" "$dir/net.json")"
  f="$(jq ".ports[$((k - 1))].upload_seconds" "$dir/nodelay.json")"
  awk -v k="$k" -v l="$l" -v n="$n" -v f="$f" \
    'BEGIN { printf "| %d | %.2f | %.2f | %.3f | %.2f | %.3f |\n", k, l, n, l / n, f, l / f }'
done
for run in local:local-time net:net-time nodelay:nodelay-time; do
  read -r user sys wall <"$dir/${run#*:}.txt"
  awk -v what="${run%%:*}" -v u="$user" -v s="$sys" -v w="$wall" \
    'BEGIN { printf "fwbtool, %s: %.2f s CPU in %.1f s (%.3f of a core)\n", what, u + s, w, (u + s) / w }'
done
bench_footer
