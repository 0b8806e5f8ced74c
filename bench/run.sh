#!/usr/bin/env bash
# make bench: the speed and size figures of the staging command, printed.
#
#   bench/run.sh BUILD_DIR [RUNS]
#
# 1. SETZRU.EXE: file size and the conventional memory it needs (load image
#    plus MINALLOC, from its MZ header); the goal is at most 96 KiB of
#    conventional memory, what the board must give the program. And the
#    instructions per byte of the DOS build's CRC-32C step, counted in its
#    two loops (the CRC32 instruction's and the tables') in the object file.
# 2. The heap: the peak of a staging run in DOS (HEAPPEAK.EXE in DOSBox,
#    DosHeapPeak(), headers included) and in the simulated PC (host sizes).
# 3. Instructions per package byte of the package check and of the DOSROM
#    writer: callgrind on setzru-sim staging an 8 MiB package, from the
#    inclusive counts of PackageScan::Scan (the check, which rides along
#    with the copy), DosRomWriter::Copy and DosRomWriter::Verify, and
#    Crc32::AddFar. Host x86-64 code: the C library's memchr and memcpy count,
#    the kernel's copying of file data does not. Goal for the check: at most 2.
# 4. setzru-sim staging a 64 MiB and a 1 GiB package against the host floor
#    of a verified copy (host_floor: read, write and read back in the same
#    0xFE00-byte chunks through user space), medians of RUNS runs (at
#    least 15 at 64 MiB) by turns, each after a sync (goal: at most 1.3x at
#    both sizes); the DOS file calls of a 32 MiB staging in the simulated PC
#    (goal: at most 2,100).
# 5. DOSBox, as a record without a goal (its interpreter charges processor
#    work many times over): staging 8 MiB and 32 MiB packages with "/NR"
#    beside COPYLOOP (read, write and read back in 0xFE00-byte chunks), DOS
#    COPY and an empty session, medians of RUNS rounds, and the ratio
#    (staging - empty) / (COPYLOOP - empty).
# 6. FreeDOS in QEMU, timed by the BIOS tick count (0040:006C), in
#    FREEDOS_BOOTS boots (3) (bench/FreeDosBench.cpp): under TCG with the
#    store answered, the boot's first free-space query (paid before the
#    timed runs), staging 32 MiB and 128 MiB packages with "/NR" beside
#    COPYLOOP and FreeCOM's COPY, each twice a boot in a palindrome (the
#    boot's drift falls alike on each kind), the medians of all the runs and
#    their ratios; what staging does beyond the floor, step by step
#    (PKGWORK.EXE: the read of the package's end, the CRC of the copy and
#    the read-back, the scan), against the floor; the program's fixed cost
#    under TCG and under KVM: runs of the unpacked SETZRU.EXE, which end at
#    its first package read, less runs of
#    an empty program (TICKS.EXE: what FreeCOM and the tick marks cost any
#    step), and the staging of two small packages extrapolated to 0 bytes
#    (everything a run pays whatever the size, the store and the renames
#    included, the empty run's cost too).
#    Skipped with the reason where ../shared/freedos or QEMU is missing.
# 7. The goals, each with met or missed: on FreeDOS staging at most 1.10x
#    the floor (both sizes) and 1.45x COPY at 128 MiB, the run up to the
#    first package read at most 2 ticks under TCG and 10 under KVM; 2,100 DOS calls, 96 KiB of
#    conventional memory, and setzru-sim 1.3x the host floor.
#
# Packages are made with zrutool (record, image, pack) in BUILD_DIR/bench.
# Figures only: nothing here passes or fails on speed.
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
runs="${2:-5}"
freedos_boots="${FREEDOS_BOOTS:-3}"
work="$build/bench"
mkdir -p "$work"
cd "$work"

cmake --build "$build" --target bench_programs >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

zrutool="$build/zrutool"
rm -f ID.BIN FW*.BIN PKG*.EXE HEAP8.EXE
"$zrutool" record --model DEMO-BOARD --version T1.07B --date 2021/06/09 --min 1.05 --tag XY123 -o ID.BIN 2>/dev/null
for size in 64K 320K 8M 32M 64M 128M 1024M; do
  name=${size%M}
  "$zrutool" image --record ID.BIN --size $size -o FW$name.BIN 2>/dev/null
  "$zrutool" pack --exe "$build/SETZRU.EXE" --image FW$name.BIN -o PKG$name.EXE 2>/dev/null
done
"$zrutool" pack --exe "$build/HEAPPEAK.EXE" --image FW8.BIN -o HEAP8.EXE 2>/dev/null

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
# goal NAME FIGURE LIMIT TEXT: one line of the summary, met when FIGURE <= LIMIT.
goals=()
goal() {
  local verdict=missed
  if [ -z "$2" ]; then verdict="not measured"; elif awk "BEGIN { exit !($2 <= $3) }"; then verdict=met; fi
  goals+=("$(printf '%-34s %12s   goal at most %s: %s' "$1" "${2:--}" "$4" "$verdict")")
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }

echo "== SETZRU.EXE"
exe="$build/SETZRU.EXE"
size=$(stat -c %s "$exe")
# MZ header words: bytes in the last page (2), pages (4), header paragraphs
# (8), MINALLOC (10), MAXALLOC (12).
read -r last pages header minalloc maxalloc < <(od -An -tu2 -j2 -N12 "$exe" | awk '{ print $1, $2, $4, $5, $6 }')
image=$(( (last ? (pages - 1) * 512 + last : pages * 512) - header * 16 ))
printf 'file size           %6d bytes (%.1f KiB)\n' "$size" "$(calc "$size / 1024")"
printf 'load image          %6d bytes (file less its %d-byte header)\n' "$image" $((header * 16))
printf 'MINALLOC            %6d bytes (%d paragraphs: bss, heap, stack; MAXALLOC %d paragraphs)\n' $((minalloc * 16)) "$minalloc" "$maxalloc"
conventional=$((image + minalloc * 16))
printf 'conventional memory %6d bytes (image + MINALLOC; DOS adds the 256-byte PSP)\n' "$conventional"

echo "== instructions per byte of the DOS build's CRC-32C step (its loops, counted in the object file)"
# Each loop runs from the target of its backward jump to the jump; the
# bytes it takes a turn are the add to ESI in it.
crc_object=$(find "$build/CMakeFiles" -path '*dos_runtime_objs*' -name FarMemory.cpp.o | head -1)
objdump -d -Mi8086 --no-show-raw-insn "$crc_object" | awk '
  function hex(t,   n, i) { n = 0; for (i = 1; i <= length(t); i++) n = n * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1; return n }
  /^[0-9a-f]+ <.*Crc32cBy(Instruction|Tables)/ { step = ($0 ~ /Instruction/) ? "instruction" : "tables"; n = 0; next }
  /^[0-9a-f]+ </ { step = "" }
  step && /^ *[0-9a-f]+:/ {
    addr = hex(substr($1, 1, length($1) - 1)); n++; at[n] = addr; text[n] = $0
    if ($2 ~ /^j(ne|nz)/ && hex($3) < addr) {
      target = hex($3); count = 0; bytes = 0
      for (i = 1; i <= n; i++) if (at[i] >= target) {
        count++
        if (text[i] ~ /add.*\$0x[0-9a-f]+,%esi/) { match(text[i], /\$0x[0-9a-f]+/); bytes = hex(substr(text[i], RSTART + 3, RLENGTH - 3)) }
      }
      if (bytes) printf "%-12s %2d instructions for %2d bytes: %.2f a byte\n", step, count, bytes, count / bytes
    }
  }' | tee crcstep.txt

echo "== heap peak of a staging run (8 MiB package, /NR)"
printf 'DOS (DOSBox, DosHeapPeak):  '
"$build/dosbox_bench" --heap ID.BIN HEAP8.EXE
printf 'simulated PC (host sizes):  '
"$build/sim_bench" PKG8.EXE ID.BIN || true

echo "== instructions per package byte (callgrind, setzru-sim, 8 MiB package)"
rm -f DOSROM callgrind.out
if command -v valgrind >/dev/null; then
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$build/setzru-sim" --drive C=. --program 'C:\PKG8.EXE' \
    --record ID.BIN -- /NR >/dev/null 2>callgrind.log
  callgrind_annotate --inclusive=yes --threshold=100 callgrind.out 2>/dev/null > callgrind.txt
  bytes=$(stat -c %s PKG8.EXE)
  incl() { awk -v f="$1" 'index($0, f) { gsub(",", "", $1); print $1; exit }' callgrind.txt; }
  check=$(incl ':PackageScan::Scan(')
  copy=$(incl ':DosRomWriter::Copy(')
  verify=$(incl ':DosRomWriter::Verify(')
  readback=$(incl 'Crc32::AddFar(')
  total=$(awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }' callgrind.txt)
  awk -v b="$bytes" -v c="${check:-0}" -v w="$(( ${copy:-0} + ${verify:-0} ))" -v r="${readback:-0}" -v t="${total:-0}" 'BEGIN {
    printf "package             %d bytes; whole run %d instructions (%.2f a byte)\n", b, t, t / b
    printf "package check       %.3f instructions a byte (PackageScan::Scan, inclusive; goal at most 2: %s)\n", c / b, (c / b <= 2 ? "met" : "missed")
    printf "DOSROM writer       %.3f instructions a byte (DosRomWriter::Copy and ::Verify less the check: the copy and the read-back)\n", (w - c) / b
    printf "  of it CRC-32      %.3f instructions a byte (Crc32::AddFar: over the bytes written and read back)\n", r / b
  }'
else
  echo "valgrind is not installed"
fi

# A 64 MiB run takes some 60 ms, in which the machine's other work moves
# single runs by a fifth: it runs at least 15 times (1 s in all).
echo "== setzru-sim staging against the host floor (host_floor), medians, by turns, seconds"
declare -A sim_ratio
# One timed run of setzru-sim (staging PKG$1.EXE) or of the host floor,
# its seconds added to sim_times or floor_times. Each starts without the
# file it writes, as the other's does, and with no dirty pages left of
# earlier writes (the packages made above, the other's copy), which the
# kernel would otherwise write back while it runs: sync, untimed.
time_sim() {
  rm -f DOSROM COPY.BIN
  sync
  local t0 t1
  t0=$(now); "$build/setzru-sim" --drive C=. --program "C:\\PKG$1.EXE" --record ID.BIN -- /NR >/dev/null 2>&1; t1=$(now)
  cmp -s DOSROM "PKG$1.EXE" || { echo "setzru-sim did not stage PKG$1.EXE byte for byte"; exit 1; }
  sim_times+=("$(calc "$t1 - $t0")")
}
time_floor() {
  rm -f DOSROM COPY.BIN
  sync
  local t0 t1
  t0=$(now); "$build/host_floor" "PKG$1.EXE" COPY.BIN; t1=$(now)
  floor_times+=("$(calc "$t1 - $t0")")
}
for mib in 64 1024; do
  n=$runs
  ((mib == 64 && n < 15)) && n=15
  sim_times=(); floor_times=()
  # By turns, each first in every other round, so that neither always
  # follows the other.
  for ((i = 0; i < n; i++)); do
    if ((i % 2 == 0)); then time_sim $mib; time_floor $mib; else time_floor $mib; time_sim $mib; fi
  done
  s=$(printf '%s\n' "${sim_times[@]}" | median); f=$(printf '%s\n' "${floor_times[@]}" | median)
  sim_ratio[$mib]=$(calc "$s / $f")
  printf '%5d MiB   setzru-sim %.3f   floor %.3f   ratio %.2f, medians of %d runs each (goal at most 1.3: %s)\n' \
    "$mib" "$s" "$f" "${sim_ratio[$mib]}" "$n" \
    "$(awk "BEGIN { print (${sim_ratio[$mib]} <= 1.3 ? \"met\" : \"missed\") }")"
done
rm -f DOSROM COPY.BIN

echo "== DOS file calls of a 32 MiB staging (/NR, simulated PC; goal at most 2,100)"
calls_line=$("$build/sim_bench" PKG32.EXE ID.BIN | sed -n 's/^DOS file calls/calls/p' || true)
echo "$calls_line"
calls=$(awk '{ sub(":", "", $2); print $2 }' <<<"$calls_line")
rm -f DOSROM

echo "== DOSBox (a record, no goal): staging /NR beside COPYLOOP, COPY and an empty session"
"$build/dosbox_bench" "$runs" ID.BIN PKG8.EXE PKG32.EXE

echo "== FreeDOS in QEMU: staging /NR against the floor (COPYLOOP) and COPY, and the fixed cost, BIOS ticks"
"$build/freedos_bench" "$freedos_boots" ID.BIN PKG64K.EXE PKG320K.EXE PKG32.EXE PKG128.EXE | tee freedos.txt
column() { awk -v p="$1" -v c="$2" '$1 == p { print $c }' freedos.txt; }
fixed() { awk -v bed="$1" '$1 == "to" && $5 == bed { print $6 }' freedos.txt; }

echo "== goals"
goal "FreeDOS: staging / floor (32 MiB)" "$(column PKG32.EXE 7)" 1.10 "1.10x"
goal "FreeDOS: staging / floor (128 MiB)" "$(column PKG128.EXE 7)" 1.10 "1.10x"
goal "FreeDOS: staging / COPY (128 MiB)" "$(column PKG128.EXE 8)" 1.45 "1.45x"
goal "FreeDOS: to the first read, TCG" "$(fixed TCG)" 2 "2 ticks"
goal "FreeDOS: to the first read, KVM" "$(fixed KVM)" 10 "10 ticks"
goal "DOS file calls" "$calls" 2100 "2,100"
goal "conventional memory, bytes" "$conventional" 98304 "96 KiB (98,304 bytes)"
goal "setzru-sim / host floor (64 MiB)" "$(printf %.2f "${sim_ratio[64]}")" 1.3 "1.3x"
goal "setzru-sim / host floor (1 GiB)" "$(printf %.2f "${sim_ratio[1024]}")" 1.3 "1.3x"
printf '%s\n' "${goals[@]}"
