#!/usr/bin/env bash
# The command lines that README.md and docs/command-line.md give a user, read from their code
# blocks and run as they stand against this build: $1 is the checkout, $2 the build's bin
# directory. A changed example that no longer runs, or a program that no longer does what its
# example says, fails here.
#  - Each document runs in a scratch checkout: its build/bin/ holds this build's programs (hard
#    links, so that their program folder and dosdevices/ are the scratch one), HOME is a scratch
#    home, and the bare program names are on PATH.
#  - Each section (heading) starts with no ports. A numbered port an upload names that has no
#    dosdevices/comN yet gets a simulated modem linked there, as scripts/run links Com 1; a
#    /dev/serial/by-id/ adapter a line names is a simulated modem too. After an upload, each such
#    modem's flash must equal the image converted beside the HEX file.
#  - qrv750-modem lines (and lines ending in &) run in the background until the section ends;
#    each must say it listens, and end with status 0 when stopped.
#  - The first upload is repeated from the command line on Com 1, then the README's own cmp line
#    must say nothing.
# A line that calls a program and is neither run nor skipped below fails the test, so that a new
# example is either covered or skipped knowingly.
set -uo pipefail
source_dir="$1"
bin_dir="$2"
docs=(README.md docs/command-line.md)
scratch="$(mktemp -d)"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# What cannot run here: pattern (extended regex on the line as written), then why.
skips=(
  '^sudo |adduser|apt-get' 'changes the system'
  '/dev/ttyUSB' 'a real USB adapter'
  '^scripts/' 'installs, builds and opens the window (or runs every test)'
  '^xvfb-run' 'a window on a virtual screen'
  '^(build/bin/)?qrv750-(upload|line)( |$)' 'a window that stays open until it is closed'
  'COM[0-9]|\\\\\.\\|\.exe( |$)' 'Windows'
)
command -v ser2net >/dev/null || skips+=('ser2net' 'ser2net is not installed')
# Commands besides the project's programs that a document's lines use and that run here.
others=(cmp sqlite3)
command -v sqlite3 >/dev/null || skips+=('^sqlite3 ' 'sqlite3 is not installed')
# What the examples stand for: placeholder (a whole word) or path (where a word begins), then
# what replaces it. Each is replaced once, in one pass.
placeholders=(
  FILE fw.hex
  N 3
  SERIAL U-0009
  DEVICE "$scratch/dev/serial/by-id/usb-QRV_test_adapter-if00-port0"
  /dev/serial/by-id/ "$scratch/dev/serial/by-id/"
  /tmp/ "$scratch/tmp/"
  /srv/line/reports .  # the reports and ledger the examples before it wrote
)
# Examples that the same command given again refuses, as the error line shown in their section
# says: what the command holds, then the exit status of the refusal.
refused_again=(
  '--ledger ' 2  # a unit flashed with this firmware
)
# The sample firmware of scripts/run, 24 blocks, as Intel HEX file $1.
make_sample() {
  srec_cat -generate 0x0000 0x6000 -repeat-string "QRV-750 sample firmware for trying the uploader. " \
    -o "$1" -intel
}
# A scratch checkout $1 whose build/bin/ holds this build's fwbtool and qrv750-modem, with the
# files the examples name; the shell goes there.
make_checkout() {
  mkdir -p "$1/build/bin" || return 1
  local program
  for program in fwbtool qrv750-modem; do
    ln "$bin_dir/$program" "$1/build/bin/" 2>/dev/null || cp "$bin_dir/$program" "$1/build/bin/" || return 1
  done
  cd "$1" && make_sample fw.hex && cp fw.hex firmware.hex && srec_cat fw.hex -intel -o fw.bin -binary
}

# The code blocks' lines of document $1, one record a line: line number, section, text. Indented
# blocks (four spaces or more after a blank line, list items' too) and fenced blocks; a line
# ending in \ is joined with the next.
code_lines() {
  awk '
    function emit(text) { printf "%d\t%s\t%s\n", start, section, text }
    /^[ \t]*(```|~~~)/ { fenced = !fenced; code = 0; next }
    fenced || (/^    / && (code || blank)) {
      text = $0; sub(/^[ \t]+/, "", text)
      if (pending != "") { text = pending " " text } else { start = NR }
      if (text ~ /\\$/) { sub(/[ \t]*\\$/, "", text); pending = text; code = 1; next }
      pending = ""; code = 1; blank = 0
      if (text != "") emit(text)
      next
    }
    { code = 0; blank = ($0 ~ /^[ \t]*$/) }
    /^#+ / { section = $0 }
  ' "$1"
}

# The word the line starts with, when it is a program the test knows (else empty).
program_of() {
  local first="${1%% *}"
  case "${first##*/}" in
    fwbtool | qrv750-modem | qrv750-line | qrv750-upload | fwbtool.exe | qrv750-line.exe | qrv750-upload.exe)
      echo "$first" ;;
    *) local other
      for other in "${others[@]}" xvfb-run sudo; do [ "$first" = "$other" ] && echo "$first"; done
      [[ "$first" == scripts/* ]] && echo "$first" ;;
  esac
  return 0
}

substitute() {
  printf '%s\0' "${placeholders[@]}" | perl -0 -e '
    my %to; my @words; my @paths;
    while (defined(my $from = <STDIN>)) { chomp $from; my $to = <STDIN>; chomp $to; $to{$from} = $to;
      push @{$from =~ m{^/} ? \@paths : \@words}, quotemeta $from }
    my $words = join "|", @words; my $paths = join "|", @paths;
    my $line = $ARGV[0];
    $line =~ s{(^|[ =,])(?:($words)(?=[ =,]|$)|($paths))}{$1 . $to{defined $2 ? $2 : $3}}ge;
    print $line, "\n";' "$1"
}

# Background processes of the section: pid, who started it (doc: a document's line; port: the
# test, for a port), its output.
bg_pids=()
bg_kinds=()
bg_logs=()
# Simulated modems the test started for the section, by link: flash file, log, pid, uploads.
declare -A flash_of=() log_of=() pid_of=() uploads_of=()
stop_section() {
  local i status
  for i in "${!bg_pids[@]}"; do
    kill "${bg_pids[i]}" 2>/dev/null
    status=0
    wait "${bg_pids[i]}" || status=$?
    if [ "${bg_kinds[i]}" = doc ] && [ "$status" -ne 0 ]; then
      fail "a modem a document started ended with status $status after a stop signal, not 0: $(cat "${bg_logs[i]}")"
    fi
  done
  bg_pids=() bg_kinds=() bg_logs=()
  flash_of=() log_of=() pid_of=() uploads_of=()
  rm -rf build/bin/dosdevices "$scratch/dev"
}
trap 'stop_section >/dev/null 2>&1; rm -rf "$scratch"' EXIT

# Waits until log $1 has $2 lines matching $3, while process $4 runs; 20 s at most.
wait_lines() {
  local _
  for _ in $(seq 400); do
    (($(grep -c -- "$3" "$1") >= $2)) && return 0
    kill -0 "$4" 2>/dev/null || break
    sleep 0.05
  done
  (($(grep -c -- "$3" "$1") >= $2))
}

# Starts a simulated modem linked at $1 (a comN or an adapter's name), for the test.
start_modem() {
  local link="$1" name="${1//\//_}"
  local log="$scratch/logs/modem$name.log"
  mkdir -p "$(dirname "$link")"
  build/bin/qrv750-modem --link "$link" --flash "$scratch/flash/$name.bin" >"$log" 2>&1 &
  bg_pids+=($!) bg_kinds+=(port) bg_logs+=("$log")
  flash_of["$link"]="$scratch/flash/$name.bin" log_of["$link"]="$log" pid_of["$link"]=$!
  wait_lines "$log" 1 "listening on" $! || fail "the simulated modem on $link did not start: $(cat "$log")"
}

# The ports of an upload line's --port/-p options that are numbers.
port_numbers() {
  local words=($1) i value part
  for ((i = 0; i < ${#words[@]}; i++)); do
    case "${words[i]}" in
      --port=* | -p=*) value="${words[i]#*=}" ;;
      --port | -p) value="${words[i + 1]:-}" ;;
      *) continue ;;
    esac
    for part in ${value//,/ }; do
      if [[ "$part" =~ ^([0-9]+)-([0-9]+)$ ]]; then
        seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
      elif [[ "$part" =~ ^[0-9]+$ ]]; then
        echo "$part"
      fi
    done
  done
}

# The world a line assumes: a modem behind each numbered port an upload names and behind each
# adapter it names.
provide_modems() {
  local line="$1" n word
  if [[ "$line" == *fwbtool\ upload* ]]; then
    for n in $(port_numbers "$line"); do
      [ -e "build/bin/dosdevices/com$n" ] || [ -L "build/bin/dosdevices/com$n" ] || start_modem "build/bin/dosdevices/com$n"
    done
  fi
  for word in $line; do
    if [[ "$word" == "$scratch/dev/serial/by-id/"* ]] && [ ! -e "$word" ]; then start_modem "$word"; fi
  done
}

# After an upload that ended 0: each modem of the test that a port of it reaches, by its number
# or through a link to an adapter, has written its flash once more, and that flash is the image.
check_flashes() {
  local where="$1" file="${2##* }" n link
  [[ "$file" == *.hex ]] || return 0
  local image="${file%.hex}.BIN"
  for n in $(port_numbers "$2"); do
    link="build/bin/dosdevices/com$n"
    [ -n "${flash_of[$link]:-}" ] || link="$(readlink "$link")"
    [ -n "${flash_of[$link]:-}" ] || continue
    uploads_of["$link"]=$((${uploads_of[$link]:-0} + 1))
    if ! wait_lines "${log_of[$link]}" "${uploads_of[$link]}" "flash written to" "${pid_of[$link]}"; then
      fail "$where: the modem on $link wrote no flash: $(cat "${log_of[$link]}")"
    elif ! cmp -s "${flash_of[$link]}" "$image"; then
      fail "$where: the flash the modem on $link received is not $image"
    else
      echo "  the modem on $link received $image"
    fi
  done
}

# The refusals of the section's commands given again: the status of the table, and the error
# line as its section shows it, but for the numbers and the station.
shown_errors=()
again=()
error_form() { sed -E 's/[0-9]/0/g; s/ on [^ ]+( [^ ]+)?$//'; }
end_section() {
  local i status said shown
  for ((i = 0; i < ${#again[@]}; i += 3)); do
    status=0
    said="$(timeout 30 bash -c "${again[i + 1]}" 2>&1 >/dev/null </dev/null)" || status=$?
    [ "$status" -eq "${again[i + 2]}" ] || fail "${again[i]}: given again, \`${again[i + 1]}\` ended with status $status, not ${again[i + 2]}: $said"
    for shown in "${shown_errors[@]}" ""; do
      [ -n "$shown" ] && grep -qxF -- "$(error_form <<<"$shown")" <(error_form <<<"$said") && break
    done
    if [ -n "$shown" ]; then
      echo "refused again with status $status: ${again[i]}: $shown"
    else
      fail "${again[i]}: given again, it said none of the section's errors: $said"
    fi
  done
  again=() shown_errors=()
  stop_section
}

# Runs line $2 of $1 (its place) as a user would type it, expecting status 0.
run_line() {
  local where="$1" line="$2" log="$scratch/logs/$((++run_count)).log" status=0
  provide_modems "$line"
  if [[ "$line" == *" &" || "$(program_of "$line")" == *qrv750-modem ]]; then
    local count=1
    [[ "$line" =~ --count\ ([0-9]+) ]] && count="${BASH_REMATCH[1]}"
    bash -c "exec ${line% &}" >"$log" 2>&1 &
    bg_pids+=($!) bg_kinds+=(doc) bg_logs+=("$log")
    wait_lines "$log" "$count" "listening on" $! || fail "$where: \`$line\` did not start: $(cat "$log")"
    echo "ran in the background: $where: $line"
    return
  fi
  timeout 30 bash -c "$line" >"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$where: \`$line\` ended with status $status, not 0:
$(cat "$log")"
    return 1
  fi
  echo "ran: $where: $line"
  if [[ "$line" == *fwbtool\ upload* ]]; then check_flashes "$where" "$line"; fi
}

export HOME="$scratch/home" TMPDIR="$scratch/tmp-run"
unset XDG_DATA_HOME
mkdir -p "$HOME" "$TMPDIR" "$scratch/tmp" "$scratch/logs" "$scratch/flash"
path="$PATH"
run_count=0
for doc in "${docs[@]}"; do
  checkout="$scratch/${doc//\//_}"
  make_checkout "$checkout" || exit 1
  PATH="$checkout/build/bin:$path"
  section=""
  while IFS=$'\t' read -r number heading line; do
    line="$(sed -E 's/[ \t]+#( .*)?$//' <<<"$line")"  # a comment after the command
    where="$doc:$number"
    if [ "$heading" != "$section" ]; then
      end_section
      section="$heading"
    fi
    program="$(program_of "$line")"
    if [ -z "$program" ]; then  # output, not a command
      [[ "$line" == "fwbtool: "* ]] && shown_errors+=("$line")
      continue
    fi
    skipped=""
    for ((i = 0; i < ${#skips[@]}; i += 2)); do
      if grep -qE -- "${skips[i]}" <<<"$line"; then skipped="${skips[i + 1]}" && break; fi
    done
    if [ -n "$skipped" ]; then
      echo "skipped ($skipped): $where: $line"
      continue
    fi
    runnable="$(substitute "$line")"
    # A placeholder or a path outside the scratch folder that the tables do not give.
    unknown="$(sed -E "s/\"[^\"]*\"//g; s/'[^']*'//g" <<<"$runnable" | tr ' =,' '\n\n\n' | grep -E '^([A-Z][A-Z_:]*|/.*)$' | grep -v -e "^$scratch/" -e '^/dev/null$' | head -n 1)"
    if [[ "$program" == */* && "$program" != build/bin/* ]]; then unknown="$program"; fi
    if [ -n "$unknown" ]; then
      fail "$where: \`$line\` is neither run nor skipped ($unknown has no value here): give it one, or a skip with its reason"
      continue
    fi
    run_line "$where" "$runnable" || continue
    for ((i = 0; i < ${#refused_again[@]}; i += 2)); do
      [[ "$line" == *"${refused_again[i]}"* ]] && again+=("$where" "$runnable" "${refused_again[i + 1]}")
    done
  done < <(code_lines "$source_dir/$doc")
  end_section
  cd "$scratch" || exit 1
done

# The first upload, from the command line: the sample of scripts/run on Com 1, then the README's
# cmp, which says nothing when the upload was exact.
make_checkout "$scratch/first-upload" || exit 1
mkdir -p build/bin/dosdevices build/samples "$HOME/qrv750-samples"
make_sample "$HOME/qrv750-samples/sample-firmware.hex"
build/bin/qrv750-modem --link build/bin/dosdevices/com1 --flash build/samples/flash-received.bin \
  >build/samples/qrv750-modem.log 2>&1 &
bg_pids+=($!) bg_kinds+=(doc) bg_logs+=(build/samples/qrv750-modem.log)
wait_lines build/samples/qrv750-modem.log 1 "listening on" $! || fail "the modem on Com 1 did not start"
status=0
build/bin/fwbtool upload --port 1 "$HOME/qrv750-samples/sample-firmware.hex" >"$scratch/logs/first.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the first upload on Com 1 ended with status $status: $(cat "$scratch/logs/first.log")"
wait_lines build/samples/qrv750-modem.log 1 "flash written to" "${bg_pids[0]}" || fail "the modem on Com 1 wrote no flash"
compare="$(grep -o '`cmp [^`]*`' "$source_dir/README.md" | head -n 1 | tr -d '`')"
if [ -z "$compare" ]; then
  fail "README.md no longer says how to compare the flash the modem received with the image"
else
  status=0
  said="$(bash -c "$compare" 2>&1)" || status=$?
  [ "$status" -eq 0 ] && [ -z "$said" ] || fail "README.md's \`$compare\` ended with status $status: $said"
  echo "ran: README.md: $compare"
fi
stop_section

exit $((failures > 0))
