#!/usr/bin/env bash
# Writes the manual page of SETZRU.EXE, the board-side reference, run by
# the build (cmake/Install.cmake):
#
#   tools/make-board-page.sh build/setzru-sim docs/USAGE.md VERSION OUT
#
# Its OPTIONS are the program's own usage text, as the staging code prints
# it for "/?" (run in setzru-sim), with the notes on the options that follow
# the usage sample in docs/USAGE.md; its DIAGNOSTICS are the table of
# messages there, "What a failure looks like". So the page says what the
# program and the guide say, and a host test holds it to both.
set -euo pipefail
sim="${1:?setzru-sim}"
guide="${2:?USAGE.md}"
version="${3:?version}"
out="${4:?output}"

# Markdown text as roff: no backticks, a backslash escaped, no line that
# begins with a dot or a quote.
roff() { sed 's/`//g; s/\\/\\e/g; s/^\([.'"'"']\)/\\\&\1/'; }

# The section of the guide from the line after the board-usage sample to
# the sentence before the message table: the notes on the options.
notes() {
  awk '/^<!-- sample: board-usage -->$/ { s = 1; next }
       s == 1 && /^<!-- end sample -->$/ { s = 2; next }
       s == 2 && /^What a failure looks like/ { exit }
       s == 2 { print }' "$guide"
}
# The message table's rows: message, meaning, what to do, one per line,
# separated by tabs.
messages() {
  awk '/^\| message \| meaning \| what to do \|$/ { t = 1; getline; next }
       t && /^\|/ { print; next }
       t { exit }' "$guide" |
    sed 's/^| //; s/ |$//; s/ | /\t/g'
}

usage="$("$sim" '/?' 2>/dev/null || true)"
[ -n "$usage" ] || { echo "make-board-page: $sim '/?' printed no usage text" >&2; exit 1; }
[ -n "$(messages)" ] || { echo "make-board-page: no message table in $guide" >&2; exit 1; }

{
  echo '.TH SETZRU "1" "" "SetZRU '"$version"'" "SetZRU"'
  echo '.SH NAME'
  echo 'SETZRU.EXE \- stage a firmware update on a DOS board'
  echo '.SH SYNOPSIS'
  echo '.B SETZRU'
  echo '[\fIoption\fR ...]'
  echo '.SH DESCRIPTION'
  echo 'SETZRU.EXE runs at the DOS prompt of the board it updates, as an update package made by'
  echo '.BR zrutool (1)'
  echo 'that carries the firmware image. It finds the running firmware'"'"'s identification record,'
  echo 'checks that the package is for this board and new enough, copies the package to a file DOSROM'
  echo 'next to it, stores a flash request in a firmware variable through the firmware'"'"'s SMI variable'
  echo 'service, and restarts the machine; the firmware'"'"'s flash utility flashes the image on the next start.'
  echo 'Boot plain DOS, with no memory manager: the program refuses virtual 8086 mode.'
  echo '.PP'
  echo 'A normal run shows the banner, the package'"'"'s path, "Finding model name...",'
  echo '"Copying file... please wait." with a progress line while it copies and verifies,'
  echo '"Set Varible Successfully !!" and "Press any key to continue . . .".'
  echo 'The flash request is stored when "Set Varible Successfully !!" appears.'
  echo '.SH OPTIONS'
  echo 'As the program lists them (SETZRU /?):'
  echo '.PP'
  echo '.nf'
  printf '%s\n' "$usage" | sed '/^$/d' | roff
  echo '.fi'
  notes | awk '/^- / { if (item != "") print item; item = substr($0, 3); next }
               /^  / && item != "" { item = item " " substr($0, 3); next }
               END { if (item != "") print item }' |
    roff | sed 's/^/.IP \\(bu 2\n/'
  echo '.SH DIAGNOSTICS'
  echo 'Each of these ends the program with ERRORLEVEL 1; "/S" never hides them.'
  echo 'FILE stands for the package or "/ROM:" file, DOSROM for the DOSROM path next to it, N for a number.'
  messages | roff | awk -F '\t' '{ print ".TP"; print $1; print $2 "; " $3 "." }'
  echo '.SH EXIT STATUS'
  echo 'The ERRORLEVEL a batch file sees:'
  echo '.TP'
  echo '0'
  echo 'the request is stored and "/NR" kept the program from restarting the machine (without "/NR" it restarts, and no batch file goes on)'
  echo '.TP'
  echo '1'
  echo 'nothing was staged: one of the messages of DIAGNOSTICS says why'
  echo '.SH EXAMPLES'
  echo '.nf'
  echo 'SETZRU                  stage the package, wait for a key, restart'
  echo 'SETZRU /NR              stage it and return to DOS'
  echo 'SETZRU /C               stage it and restart without waiting'
  echo 'SETZRU /ROM:NEW.ROM     stage the image NEW.ROM with the bare program'
  echo '.fi'
  echo '.SH SEE ALSO'
  echo '.BR zrutool (1),'
  echo '.BR setzru\-sim (1);'
  echo 'the SetZRU guide, USAGE.md, section 3 (share/doc/setzru/USAGE.md where SetZRU is installed).'
} >"$out.tmp"
mv "$out.tmp" "$out"
