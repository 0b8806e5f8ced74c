#!/usr/bin/env bash
# Runs the commands of docs/USAGE.md as written, in the order the guide
# gives them, in a scratch directory laid out as the guide assumes (build/
# is the build directory, ../shared the shared directory beside the source
# tree, a home directory of its own for ~), so that a step that needs what
# the guide never made, or a command that fails, hangs or is not found, is
# a failure here.
#
#   tests/usage-commands.sh BUILD_DIR [dosbox] [freedos]
#
# What runs: every fenced block whose info string is "sh" (in one bash,
# with set -e, so a failing command stops the run; a command the guide
# shows failing says so with "|| echo"), and every "$ COMMAND" line of a
# sample (its output is tools/usage-samples.sh's to check; here it must
# run, exit code 0 or 1). Blocks marked "sh dosbox" and "sh freedos" run
# when those words are given; "sh freedos-screen" (a boot on the text
# screen, for a person at the terminal) runs in a pseudo-terminal and must
# still be running after SETZRU_SCREEN_SECONDS (default 15), booted and
# waiting, with FreeDOS on its screen, when it is stopped. The whole run has SETZRU_USAGE_TIMEOUT
# seconds (default 600).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
shift
want=" $* "
shared="${SETZRU_SHARED_DIR:-$here/../shared}"
doc="$here/docs/USAGE.md"

work="$(mktemp -d "${TMPDIR:-/tmp}/setzru-usage-XXXXXX")"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/src" "$work/home"
ln -s "$build" "$work/src/build"
ln -s "$(cd "$shared" && pwd)" "$work/shared"

# The guide's commands as one script: each block announced by its line.
awk -v want="$want" '
  function announce(line) { printf "echo \"== docs/USAGE.md line %d\" >&2\n", line }
  /^<!-- sample: / { sample = 1; next }
  /^<!-- end sample -->$/ { sample = 0; next }
  sample && /^    \$ / {
    announce(NR)
    command = substr($0, 7)
    printf "set +e\n%s\nrc=$?\nset -e\n", command
    printf "[ $rc -le 1 ] || { echo \"docs/USAGE.md line %d: exit code $rc\" >&2; exit 1; }\n", NR
    next
  }
  /^```/ && !fence {
    fence = 1
    tag = substr($0, 4)
    run = tag == "sh" || (tag ~ /^sh / && index(want, " " substr(tag, 4) " ") > 0) ||
          (tag == "sh freedos-screen" && index(want, " freedos ") > 0)
    screen = tag == "sh freedos-screen"
    if (run) announce(NR + 1)
    if (run && screen) printf "screen_block %d <<'"'"'SCREEN'"'"'\n", NR + 1
    next
  }
  /^```$/ && fence {
    if (run && screen) print "SCREEN"
    fence = 0; run = 0; screen = 0
    next
  }
  fence && run { print }
' "$doc" >"$work/commands.sh"

# screen_block LINE: the block on standard input, run in a pseudo-terminal;
# it must be running still when the time is up.
cat >"$work/prelude.sh" <<'PRELUDE'
screen_block() {
  local line="$1" block rc=0
  block="$(cat)"
  local script="$PWD/.screen-$line.sh"
  { declare -p fd 2>/dev/null || true; printf '%s\n' "$block"; } >"$script"
  TERM="${TERM:-xterm}" timeout "${SETZRU_SCREEN_SECONDS:-15}" script -qfec "bash '$script'" /dev/null \
    >"$PWD/.screen-$line.log" 2>&1 </dev/null || rc=$?
  if [ "$rc" -ne 124 ]; then
    echo "docs/USAGE.md line $line: the boot ended (exit code $rc) before its time was up:" >&2
    tail -c 2000 "$PWD/.screen-$line.log" >&2
    return 1
  fi
  # The kernel's greeting reached the screen: it booted.
  if ! grep -aq FreeDOS "$PWD/.screen-$line.log"; then
    echo "docs/USAGE.md line $line: FreeDOS never showed on the screen" >&2
    return 1
  fi
}
PRELUDE

cd "$work/src"
# The guide's FreeDOS directory, made by mktemp, is removed with the run.
export TMPDIR="$work"
HOME="$work/home" timeout "${SETZRU_USAGE_TIMEOUT:-600}" \
  bash -c 'set -euo pipefail; source "$1"; source "$2"' usage "$work/prelude.sh" "$work/commands.sh"
echo "docs/USAGE.md: every command ran as written"
