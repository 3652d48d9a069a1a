#!/usr/bin/env bash
# scripts/run and scripts/configure on a machine that lacks something, from the checkout $1:
#  - scripts/run without a display ends at once with the way to get one, before it installs or
#    builds anything (its build directory is not even made);
#  - a configure that misses a package names the package and the command that installs it.
set -uo pipefail
source_dir="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# No display.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY QRV_BUILD_DIR="$scratch/run-build" \
  "$source_dir/scripts/run" >"$scratch/run.out" 2>&1 </dev/null || status=$?
[ "$status" -eq 1 ] || fail "scripts/run without a display: exit $status, not 1"
grep -q "there is no display" "$scratch/run.out" || fail "scripts/run without a display said: $(cat "$scratch/run.out")"
grep -q "xvfb-run" "$scratch/run.out" || fail "scripts/run without a display names no virtual screen"
[ ! -e "$scratch/run-build" ] || fail "scripts/run without a display made its build directory"

# A package pkg-config cannot find (nettle, as when its -dev package is missing).
status=0
PKG_CONFIG_LIBDIR="$scratch/no-pc" PKG_CONFIG_PATH="" \
  "$source_dir/scripts/configure" scripts/build "$scratch/configure-build" -DQRV_BUILD_TESTS=OFF -DQRV_BUILD_UI=OFF \
  >"$scratch/configure.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "configure without nettle: exit $status, not 1"
grep -q "nettle" "$scratch/configure.out" || fail "configure without nettle does not name it: $(cat "$scratch/configure.out")"
grep -q "run scripts/setup run" "$scratch/configure.out" || fail "configure without nettle gives no remedy"
grep -q "configure.log" "$scratch/configure.out" || fail "configure without nettle does not say where its output is"
[ -s "$scratch/configure-build/configure.log" ] || fail "configure without nettle kept no log"

exit $((failures > 0))
