# shellcheck shell=bash
# What the Windows test scripts set up alike, sourced by each after its checks:
#   source scripts/wine-env.sh WHO NAME MODEM
# WHO names the script in its messages, NAME its scratch directory (/tmp/qrv-NAME-XXXXXX, in
# $scratch), MODEM the Linux build's qrv750-modem (in $modem). The private Wine prefix is
# $scratch/prefix, exported with Wine's settings. Every process started here is kept in $pids;
# the script's EXIT trap ends them with stop_processes and removes $scratch.
wine_env_who="$1"
scratch="$(mktemp -d "/tmp/qrv-$2-XXXXXX")"
modem="$3"
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install Mono or Gecko
pids=()

stop_processes() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# A virtual screen of its own, WIDTHxHEIGHT, on the first free display number.
start_screen() {  # WIDTHxHEIGHT
  local display=90
  while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 "$1x24" -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=":$display"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && return 0
    sleep 0.1
  done
}

# Makes the prefix, as the user that "$@" runs as (nothing: this one).
boot_prefix() {  # [RUN AS...]
  "$@" wineboot -i >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log" >&2; exit 1; }
}

# Wine reads the comN links when wineserver starts: every link is made while none runs.
stop_wineserver() {  # [RUN AS...]
  "$@" wineserver -k >/dev/null 2>&1 || true
  "$@" wineserver -w
}

# A modem on a pseudo-terminal linked as LINK, its output in LOG; returns once it listens.
start_modem_on() {  # LINK LOG [MODEM OPTIONS]
  local link="$1" log="$2"
  shift 2
  "$modem" --link "$link" "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do
    grep -q "listening on" "$log" && return 0
    sleep 0.1
  done
  echo "$wine_env_who: the modem on $link did not start:" >&2
  cat "$log" >&2
  exit 1
}

# The modem of the prefix's comPORT, its flash in $scratch/flashPORT.bin, its output in
# $scratch/modemPORT.log.
start_modem() {  # PORT [MODEM OPTIONS]
  local port="$1"
  shift
  start_modem_on "$WINEPREFIX/dosdevices/com$port" "$scratch/modem$port.log" --flash "$scratch/flash$port.bin" "$@"
}

# 96 KiB of random firmware as Intel HEX, with a gap: 96 blocks to upload.
make_firmware() {  # FILE
  head -c 65536 /dev/urandom >"$scratch/low.bin"
  head -c 32768 /dev/urandom >"$scratch/high.bin"
  srec_cat "$scratch/low.bin" -binary "$scratch/high.bin" -binary -offset 0x200000 -o "$1" -intel -obs=32
}
