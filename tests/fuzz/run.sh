#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build over its seed corpus for a bounded
# time, and fails when one of them finds a crash, a leak, a time-out or an
# input that takes too much memory.
#
#   tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#
# The corpus of the repository (tests/fuzz/corpus/NAME) is read, never
# written: new inputs go to BUILD_DIR/corpus/NAME, crash inputs to
# BUILD_DIR/artifacts/. A finding is reproduced with
#   BUILD_DIR/fuzz_NAME BUILD_DIR/artifacts/NAME-crash-...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?build directory}"
seconds="${2:?seconds per target}"
shift 2

# Per target: the largest input, in bytes. Inputs are files, command lines
# and memory images; 64 KiB covers every structure the targets decode.
max_len() {
  case "$1" in
    textstring|commandline) echo 2048 ;;
    *) echo 65536 ;;
  esac
}

# FUZZ_SEED: a fixed seed (the smoke runs of make test use one, so that a
# run on another machine walks the same inputs first); unset: random.
seed_flag=()
if [ -n "${FUZZ_SEED:-}" ]; then seed_flag=(-seed="$FUZZ_SEED"); fi

if [ "$#" -gt 0 ]; then targets=("$@"); else mapfile -t targets < "$build/targets.txt"; fi
mkdir -p "$build/artifacts"
status=0
for name in "${targets[@]}"; do
  [ -n "$name" ] || continue
  seeds="$here/corpus/$name"
  work="$build/corpus/$name"
  mkdir -p "$work" "$seeds"
  log="$build/fuzz_$name.log"
  # -timeout: one input; -rss_limit_mb and -malloc_limit_mb: memory of the
  # process and of one allocation; both end the run as a finding.
  if "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
       -max_len="$(max_len "$name")" "${seed_flag[@]}" -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
       "$work" "$seeds" >"$log" 2>&1; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    printf 'fuzz %-12s ok: %s runs in %ss (%s/s), coverage %s, features %s, corpus %s seeds + %s found\n' "$name" \
      "${execs:-?}" "$seconds" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$(ls "$seeds" | wc -l)" "$(ls "$work" | wc -l)"
  else
    status=1
    printf 'fuzz %-12s FAILED (log: %s)\n' "$name" "$log"
    grep -E '^(==[0-9]+==|SUMMARY|fuzz invariant|.*runtime error)' "$log" | head -20 || true
    ls "$build/artifacts/$name-"* 2>/dev/null | head -3 || true
  fi
done
exit $status
