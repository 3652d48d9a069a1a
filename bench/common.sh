# shellcheck shell=bash
# What the benchmark scripts share, sourced from the checkout: the line that says what was
# measured, of which commit, on which machine; the programs a benchmark needs; the load at its
# end.

# The commit measured, and whether the checkout differs from it.
bench_commit() { echo "$(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ' (with local changes)')"; }
bench_load() { cut -d' ' -f1-3 /proc/loadavg; }

# "WHAT of COMMIT, DATE; N CPUs, load average L"
bench_header() {  # WHAT
  echo "$1 of $(bench_commit), $(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) CPUs, load average $(bench_load)"
}
bench_footer() { echo "load average at the end: $(bench_load)"; }

# Ends the benchmark unless every PROGRAM can be run, saying how to get the one missing: a
# program of BUILD_DIR is built there, any other is a package of the test set-up.
bench_needs() {  # BUILD_DIR PROGRAM...
  local build="$1" program
  shift
  for program in "$@"; do
    [[ -x "$program" ]] && continue
    if [[ "$program" == "$build"/* ]]; then
      echo "missing $program: build first (scripts/build $build)" >&2
    else
      echo "missing $program: install it first (scripts/setup test)" >&2
    fi
    exit 1
  done
}
