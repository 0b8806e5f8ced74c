#!/usr/bin/env bash
# make demo: an update package for the demo board, from the record to the
# reboot. Called by the Makefile after the build, with the build directory
# as $1.
#
#   1. the demo board's identification record and an 8 MiB firmware image
#   2. the update package: build/SETZRU.EXE with the image appended
#   3. SETZRU.EXE itself on a real DOS: with QEMU and the FreeDOS files, the
#      whole run on FreeDOS, a firmware variable service answering in SMM,
#      through the pause and the reboot to the flash utility's stand-in on
#      the next boot (build/freedos_demo); otherwise in DOSBox, where no
#      firmware answers the SMI
#   4. the same package in setzru-sim, where firmware answers the SMI
#   5. the stored flash request decoded, and the reboot
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ZRUTOOL="$BUILD/zrutool"
SIM="$BUILD/setzru-sim"
EXE="$BUILD/SETZRU.EXE"
PLANT="$BUILD/PLANT.EXE"
FREEDOS_DEMO="$BUILD/freedos_demo"
GUID=bbd1fc96-035d-41e6-a79c-7c5f9dac5108

for f in "$ZRUTOOL" "$SIM" "$EXE"; do
  [ -e "$f" ] || { echo "demo: $f is missing; run 'make demo' (it builds first)" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/setzru-demo-XXXXXX")
if [ -z "${SETZRU_KEEP_DEMO:-}" ]; then
  trap 'rm -rf "$WORK"' EXIT
fi
cd "$WORK"

step() { printf '\n== %s\n' "$*"; }
# Indents a command's output; DOS line ends become plain ones.
show() { tr -d '\r' | sed 's/^/   /'; }
# The same for zrutool inspect, whose detail lines are indented already.
showinspect() { sed 's/^  //' | show; }

step "1. The demo board's identification record and an 8 MiB firmware image"
"$ZRUTOOL" record --model DEMO-BOARD --version T1.07B --date 2021/06/09 --min 1.05 --tag XY123 -o ID.BIN
"$ZRUTOOL" image --record ID.BIN --size 8M -o FIRMWARE.BIN 2>/dev/null
"$ZRUTOOL" inspect ID.BIN | grep '^  record' | showinspect
echo "   FIRMWARE.BIN: $(stat -c %s FIRMWARE.BIN) bytes, the record at 0x7F5000"

step "2. The update package: SETZRU.EXE, the marker, the image, the trailer"
mkdir -p pkg
"$ZRUTOOL" pack --exe "$EXE" --image FIRMWARE.BIN -o pkg/SETZRU.EXE 2>/dev/null
"$ZRUTOOL" inspect pkg/SETZRU.EXE | grep -E '^pkg|executable|Place_Offset|image  |trailer|well formed|PROBLEM' |
  showinspect

"$ZRUTOOL" bios-area --record ID.BIN -o BIOSAREA.BIN 2>/dev/null
freedos=no
if [ -x "$FREEDOS_DEMO" ]; then
  if why=$("$FREEDOS_DEMO" --can-boot 2>&1); then freedos=yes; else echo; echo "   (FreeDOS cannot boot here: $why)"; fi
fi
if [ "$freedos" = yes ]; then
  step "3. FreeDOS in QEMU: SETZRU.EXE on the demo board, its firmware answering in SMM, through the reboot"
  "$FREEDOS_DEMO" pkg/SETZRU.EXE ID.BIN FIRMWARE.BIN || echo "   the whole run on FreeDOS did not end in the stand-in's OK (see above)"
else
step "3. DOSBox: SETZRU.EXE on the demo board (record and ACPI tables planted at E000:0000)"
if ! command -v dosbox >/dev/null; then
  echo "   dosbox is not installed: step skipped (sudo apt-get install dosbox)"
elif [ ! -e "$PLANT" ]; then
  echo "   $PLANT is missing: step skipped"
else
  mkdir -p dos/TOOLS dos/home
  cp pkg/SETZRU.EXE dos/TOOLS/SETZRU.EXE
  cp "$PLANT" dos/PLANT.EXE
  head -c 65536 BIOSAREA.BIN > dos/ESEG.BIN
  {
    printf '@ECHO OFF\r\n'
    printf 'PLANT.EXE ESEG.BIN E000:0000 > PLANT.TXT\r\n'
    printf 'C:\\TOOLS\\SETZRU.EXE > OUT.TXT\r\n'
    printf 'IF ERRORLEVEL 1 GOTO FAIL\r\nECHO 0 > CODE.TXT\r\nGOTO DONE\r\n:FAIL\r\nECHO 1 > CODE.TXT\r\n:DONE\r\n'
  } > dos/DEMO.BAT
  cat > dos/dosbox.conf <<EOF
[sdl]
output=surface
[mixer]
nosound=true
[midi]
mpu401=none
[speaker]
pcspeaker=false
[autoexec]
mount c "$WORK/dos"
c:
call DEMO.BAT
exit
EOF
  echo "   C:\\> PLANT.EXE ESEG.BIN E000:0000, then C:\\TOOLS\\SETZRU.EXE"
  HOME="$WORK/dos/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 120 dosbox -conf dos/dosbox.conf -noconsole > dos/dosbox.log 2>&1 || true
  if [ -f dos/OUT.TXT ]; then
    head -n 1 dos/PLANT.TXT 2>/dev/null | show
    show < dos/OUT.TXT
    if [ -f dos/TOOLS/DOSROM ]; then rom="DOSROM $(stat -c %s dos/TOOLS/DOSROM) bytes"; else rom="no DOSROM left"; fi
    echo "   exit code $(tr -dc 0-9 < dos/CODE.TXT 2>/dev/null || echo '?'); $rom"
    echo "   (No firmware answers the SMI in DOSBox, so the real binary ends in \"Set Varible Fail !!\" there,"
    echo "   and takes its new DOSROM back: no flash request points at it.)"
  else
    echo "   DOSBox produced no output; its log:"
    tail -n 5 dos/dosbox.log | show
  fi
fi
fi

step "4. setzru-sim: the same package on the same board, firmware answering the SMI"
mkdir -p sim/TOOLS
cp pkg/SETZRU.EXE sim/TOOLS/SETZRU.EXE
echo "   C:\\> C:\\TOOLS\\SETZRU.EXE   (a key waits for \"pause\")"
set +e
"$SIM" --drive C=sim --program 'C:\TOOLS\SETZRU.EXE' --bios-area BIOSAREA.BIN --keys ' ' \
  --vars vars --report report.json 2> sim.err | show
set -e
grep -v 'none planted' sim.err | show

step "5. The stored request, decoded by zrutool inspect, and the reboot"
"$ZRUTOOL" inspect "vars/OvnZRUtility-$GUID" | tail -n +2 | showinspect
field() { grep -o "\"$1\": [^,]*" report.json | head -n 1 | sed 's/^[^:]*: //; s/"//g'; }
echo "   report.json: reboot $(field reboot), BIOS data word 0x472 = $(field warmBootFlag), pause ran: $(field pause)"
echo "   On the board the firmware's flash utility now takes over and flashes DOSROM."
