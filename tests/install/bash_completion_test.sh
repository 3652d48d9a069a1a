#!/usr/bin/env bash
# bash_completion_test.sh COMPLETION FWBTOOL: sources fwbtool's bash completion and asks it, as
# bash does on Tab, for the words of a table of command lines typed so far; every reply must
# be the expected set of words.
set -uo pipefail
completion="$1"
fwbtool="$2"
# shellcheck source=/dev/null
source "$completion"
complete -p fwbtool >/dev/null || { echo "FAIL: the completion does not register for fwbtool"; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p firmware ports
touch a.hex B.HEX c.h86 d.mcs e.bin f.FWB notes.txt firmware/g.hex ledger-a.csv report.JSON
# Com 3 and Com 5 of this port directory are devices that exist (as links to /dev/null).
ln -s /dev/null ports/com3
ln -s /dev/null ports/com5

failures=0
# Asks the completion for LINE as bash would on Tab (the last word being completed, empty after
# a trailing space); the words come in COMPREPLY.
ask() {
  local line="$1"
  read -r -a COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMPREPLY=()
  _fwbtool "$fwbtool" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}
# expect "LINE" WORD...: the words for LINE, in any order, are exactly WORD...
expect() {
  local line="$1"
  shift
  ask "$line"
  local got want
  got="$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')"
  want="$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')"
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line' completes to [$got], expected [$want]"
    failures=$((failures + 1))
  fi
}
# contains "LINE" WORD...: the words for LINE include every WORD.
contains() {
  local line="$1" word
  shift
  ask "$line"
  for word in "$@"; do
    if ! printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$word"; then
      echo "FAIL: '$line' completes to [${COMPREPLY[*]}], which lacks $word"
      failures=$((failures + 1))
    fi
  done
}

expect "fwbtool " convert info upload ports ledger help --help --version
expect "fwbtool help u" upload
expect "fwbtool up" upload
expect "fwbtool --v" --version
# Firmware files of the types each command takes (any case), and directories to go into.
expect "fwbtool convert " a.hex B.HEX c.h86 d.mcs e.bin f.FWB firmware ports
expect "fwbtool info " f.FWB firmware ports
expect "fwbtool upload --port 3 " a.hex B.HEX c.h86 d.mcs e.bin f.FWB firmware ports
expect "fwbtool upload --port 3 firmware/" firmware/g.hex
expect "fwbtool upload --baud " 19200 38400
expect "fwbtool upload --type " M+C BULK
expect "fwbtool upload --dosdevices " firmware ports
expect "fwbtool upload --report n" notes.txt
# A station's name is no file: the host name is offered, the default, to edit.
expect "fwbtool upload --station " "$(hostname)"
# Options as fwbtool --help lists them for the command.
contains "fwbtool upload --" --port --baud --type --capture --dosdevices --report --station
contains "fwbtool upload --" --unit --unit-required --ledger --flash-again
# A unit is a serial number off a label: nothing to offer. A ledger is a CSV file.
expect "fwbtool upload --port 3 --unit " ""
expect "fwbtool upload --ledger " firmware ports ledger-a.csv
expect "fwbtool ports --" --dosdevices --link --unlink
# Ledgers and reports, and the folders that hold them.
expect "fwbtool ledger " firmware ports ledger-a.csv report.JSON
expect "fwbtool ledger --" --unit --since
expect "fwbtool ledger --since " "$(date -u +%F)"
# Short options and --option=VALUE complete their values as the long ones do.
expect "fwbtool upload -b " 19200 38400
expect "fwbtool upload -t B" BULK
expect "fwbtool upload --baud=1" --baud=19200
expect "fwbtool upload --type=" --type=M+C --type=BULK
expect "fwbtool upload -r n" notes.txt
# As bash splits the words at "=".
expect "fwbtool upload --baud = " 19200 38400
expect "fwbtool upload --baud = 3" 38400
contains "fwbtool upload --dosdevices=ports --port=" --port=3 --port=5
# A port may be a device by its path.
expect "fwbtool upload --port $scratch/ports/com" "$scratch/ports/com3" "$scratch/ports/com5"
# Port numbers as fwbtool ports lists them: those with a device there.
contains "fwbtool upload --dosdevices ports --port " 3 5
expect "fwbtool upload --dosdevices ports --port 5" 5
# A port with no device is offered only when fwbtool ports shows it present.
"$fwbtool" ports --dosdevices ports | grep -q '^Com 4: .*, not present$' &&
  expect "fwbtool upload --dosdevices ports --port 4" ""

if ((failures)); then
  echo "$failures completion(s) wrong"
  exit 1
fi
echo "all completions as expected"
