#!/usr/bin/env bash
# Lines and files of C++ (*.cpp, *.h) in each part of the tree, at one or two commits, taken from
# git so that build directories and untracked files do not count.
#   bench/measure/lines.sh COMMIT [OTHER_COMMIT]   # e.g. bench/measure/lines.sh 1a133c0 HEAD
set -euo pipefail
cd "$(dirname "$0")/../.."
rooms=(src/capture src/convert src/line src/platform src/sequencer src/serial src/settings
  src/ui src/ui/qt src/ui/win32 src/ui/shared tools/fwbtool tools/qrv750-modem tests bench)

count() {  # COMMIT ROOM -> "FILES LINES"
  local files lines=0 f
  mapfile -t files < <(git ls-tree -r --name-only "$1" -- "$2/" | grep -E '\.(cpp|h)$' || true)
  for f in "${files[@]}"; do
    lines=$((lines + $(git show "$1:$f" | wc -l)))
  done
  echo "${#files[@]} $lines"
}

commits=("$@")
header="| room |"
rule="| --- |"
for c in "${commits[@]}"; do
  header+=" files $(git rev-parse --short "$c") | lines $(git rev-parse --short "$c") |"
  rule+=" ---: | ---: |"
done
[[ ${#commits[@]} -eq 2 ]] && { header+=" lines change |"; rule+=" ---: |"; }
echo "$header"
echo "$rule"
for room in "${rooms[@]}"; do
  row="| $room |"
  previous=""
  for c in "${commits[@]}"; do
    read -r files lines < <(count "$c" "$room")
    row+=" $files | $lines |"
    [[ -n "$previous" ]] && row+=" $((lines - previous)) |"
    previous="$lines"
  done
  echo "$row"
done
