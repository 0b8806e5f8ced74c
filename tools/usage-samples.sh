#!/usr/bin/env bash
# The samples of docs/USAGE.md come from real runs of the tools and the
# program: each block between "<!-- sample: NAME -->" and
# "<!-- end sample -->" is what the commands of NAME below print today.
#
#   tools/usage-samples.sh BUILD_DIR           rewrite the samples in docs/USAGE.md
#   tools/usage-samples.sh BUILD_DIR --check   exit 1 with the difference when one is stale
#
# make usage-samples runs the first; a host test runs the second.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
mode="${2:-}"
doc="$here/docs/USAGE.md"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
samples="$work/samples"
mkdir -p "$samples" "$work/run/build"
cd "$work/run"
# The commands read as the document shows them: build/zrutool, in a directory of their own.
for f in zrutool setzru-sim SETZRU.EXE; do ln -s "$build/$f" "build/$f"; done

# show NAME SHOWN COMMAND...: the command as typed (SHOWN), then what it
# prints on a terminal (standard output and standard error, as they are:
# setzru-sim shows the program's output with the host's line ends), indented
# as a code block. Exit codes are part of what is shown elsewhere.
show() {
  local name="$1" shown="$2"
  shift 2
  { echo "    \$ $shown"; { "$@" 2>&1 || true; } | sed 's/^/    /'; } >>"$samples/$name"
}
# program NAME COMMAND...: only the program's standard output (a DOS screen).
program() {
  local name="$1"
  shift
  { "$@" 2>/dev/null || true; } | sed 's/^/    /' >>"$samples/$name"
}

build/zrutool record --model DEMO-BOARD --version T1.07B --date 2021/06/09 --min 1.05 --tag XY123 -o ID.BIN
build/zrutool image --record ID.BIN --size 8M -o FIRMWARE.BIN 2>/dev/null
show check-image "build/zrutool inspect FIRMWARE.BIN" build/zrutool inspect FIRMWARE.BIN
show pack "build/zrutool pack --exe build/SETZRU.EXE --image FIRMWARE.BIN -o SETZRU.EXE" \
  build/zrutool pack --exe build/SETZRU.EXE --image FIRMWARE.BIN -o SETZRU.EXE
show check-package "build/zrutool inspect SETZRU.EXE" build/zrutool inspect SETZRU.EXE
show manifest "build/zrutool inspect --json SETZRU.EXE | grep -A 6 '\"manifest\"'" \
  bash -c "build/zrutool inspect --json SETZRU.EXE | grep -A 6 '\"manifest\"'"
: >EMPTY.BIN
show pack-refused "build/zrutool pack --exe build/SETZRU.EXE --image EMPTY.BIN -o SETZRU.EXE" \
  build/zrutool pack --exe build/SETZRU.EXE --image EMPTY.BIN -o SETZRU.EXE
mkdir -p stage/TOOLS && cp SETZRU.EXE stage/TOOLS/
show dry-run "build/setzru-sim --drive C=stage --program 'C:\\TOOLS\\SETZRU.EXE' --record ID.BIN --keys ' ' --vars vars --report report.json" \
  build/setzru-sim --drive C=stage --program 'C:\TOOLS\SETZRU.EXE' --record ID.BIN --keys ' ' --vars vars --report report.json
show request "build/zrutool inspect vars/OvnZRUtility-bbd1fc96-035d-41e6-a79c-7c5f9dac5108" \
  build/zrutool inspect vars/OvnZRUtility-bbd1fc96-035d-41e6-a79c-7c5f9dac5108
show version "build/zrutool --version" build/zrutool --version
# What the technician sees: the same package on the same board, and "/?".
rm -f stage/TOOLS/DOSROM
program board-run build/setzru-sim --drive C=stage --program 'C:\TOOLS\SETZRU.EXE' --record ID.BIN --keys ' '
program board-usage build/setzru-sim --drive C=stage --program 'C:\TOOLS\SETZRU.EXE' --record ID.BIN /?

# Each marked block of the document, replaced by its sample with a blank
# line before and after it.
awk -v dir="$samples" '
  /^<!-- end sample -->$/ { skipping = 0 }
  skipping { next }
  { print }
  /^<!-- sample: [a-z-]+ -->$/ {
    name = $3
    file = dir "/" name
    if ((getline line < file) <= 0) { print "no sample named " name > "/dev/stderr"; exit 2 }
    print ""
    print line
    while ((getline line < file) > 0) print line
    close(file)
    print ""
    skipping = 1
  }
' "$doc" >"$work/USAGE.md"

if [ "$mode" = "--check" ]; then
  if ! diff -u "$doc" "$work/USAGE.md"; then
    echo "docs/USAGE.md: the samples above differ from what the tools print today;" \
         "run 'make usage-samples' (tools/usage-samples.sh BUILD_DIR) and commit the result." >&2
    exit 1
  fi
else
  cp "$work/USAGE.md" "$doc"
fi
