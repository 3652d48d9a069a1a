#!/usr/bin/env bash
# What a newcomer meets: scripts/run from a fresh clone of this repository's HEAD, timed to the
# moment its window is on the screen. Prints wall time, CPU time (user + system of what
# scripts/run finished before the window: scripts/setup run, the configure, the build of the
# window and the simulated modem) and the load average; then closes the window and gives the
# time to the end of scripts/run, which builds fwbtool and qrv750-line behind the window. A
# virtual screen is used when there is no display (xvfb-run); the window is found with xdotool.
#   bench/startup/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1024x768x24' "$0" "$@"
fi
clone="$(mktemp -d)"
trap 'rm -rf "$clone"' EXIT
git clone -q . "$clone"
echo "start-up of $(git -C "$clone" rev-parse --short HEAD) from a fresh clone, $(date -u '+%Y-%m-%d %H:%M UTC')," \
  "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
cd "$clone"
start=$(date +%s.%N)
HOME="$clone/home" scripts/run >run.log 2>&1 &
run=$!
until xdotool search --onlyvisible --classname qrv750-upload >/dev/null 2>&1; do
  if ! kill -0 $run 2>/dev/null; then
    echo "scripts/run ended without a window:"
    cat run.log
    exit 1
  fi
  sleep 0.2
done
shown=$(date +%s.%N)
# Fields 16 and 17 of /proc/PID/stat: the CPU time of the children it has waited for.
cpu=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.0f", ($16 + $17) / hz}' /proc/$run/stat)
printf 'window after %.0f s wall, %s s CPU; load average %s\n' "$(echo "$shown - $start" | bc)" "$cpu" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
kill "$(pgrep -P $run -x qrv750-upload)"
wait $run || true
printf 'scripts/run ended after %.0f s (fwbtool and qrv750-line built behind the window)\n' "$(echo "$(date +%s.%N) - $start" | bc)"
