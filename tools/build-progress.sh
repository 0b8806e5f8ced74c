#!/usr/bin/env bash
# make demo's build: cmake --build with its progress on the screen and the
# whole log in BUILD_DIR/build.log. Each finished target is a line of its
# own ("[ 45%] Built target zrutool"), and so are SETZRU.EXE's size line,
# every warning and every error; on a terminal one more line, rewritten in
# place, names what is being compiled or linked now.
#
#   tools/build-progress.sh BUILD_DIR JOBS
#
# The exit code is the build's; when it fails the end of the log follows.
set -uo pipefail
build="${1:?build directory}"
jobs="${2:-2}"
log="$build/build.log"
tty=0
[ -t 1 ] && tty=1

cmake --build "$build" -j "$jobs" 2>&1 | tee "$log" | awk -v tty="$tty" '
  function status(text) {
    if (!tty) return
    printf "\r\033[K%s", substr(text, 1, 100)
    pending = 1
    fflush()
  }
  function show(text) {
    if (pending) printf "\r\033[K"
    pending = 0
    print text
    fflush()
  }
  /^(\[ *[0-9]+%\] )?Built target / { show($0); next }
  /^SETZRU\.EXE: / { show($0); next }
  /warning:|error:|Error / { show($0); next }
  /^\[ *[0-9]+%\] / {
    text = $0
    sub(/CMakeFiles\/[^ ]*\.dir\//, "", text)
    sub(/\.o$/, "", text)
    status(text)
  }
  END { if (pending) printf "\r\033[K" }
'
rc=${PIPESTATUS[0]}
if [ "$rc" -ne 0 ]; then
  echo "The build failed (exit code $rc); the end of its log ($log):"
  tail -n 40 "$log"
fi
exit "$rc"
