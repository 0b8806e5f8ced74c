// Memory outside the program's data segment: blocks that DOS gives
// (DosAllocateMemory in seam/DosServices.h), addressed by a far
// address, and the few operations the core does on such bytes.
//
// On DOS a far address is a real-mode segment:offset with the segment in the
// high word; each operation loads the segment into ES or DS for the length
// of one instruction (a string instruction, or the one move of a peek or a
// poke) and saves and restores it, with 16-bit offsets, so no access goes
// past a segment's 64 KiB limit (a real processor faults there; only FS has
// the 4 GB limit). In the simulated PC it is the host address, and the
// machine checks that an access inside a DOS block stays inside it.
//
// A near object of the program (the heap, the stack, the data) has a far
// address too (FarAddressOf), so one path serves both kinds of buffer.
// Adding n to a far address moves n bytes on as long as the offset word does
// not carry: every block ends below 64 KiB past its address.
#pragma once
#include <stdint.h>

typedef uintptr_t FarAddress;

// The far address of a near object of the program.
[[nodiscard]] FarAddress FarAddressOf(const void* object);

// The index of the first of count bytes at at that equals value; count when
// none does.
[[nodiscard]] uint16_t FarFindByte(FarAddress at, uint8_t value, uint16_t count);

// Copies count bytes from far memory into a near object, and back.
void FarCopyToNear(void* to, FarAddress from, uint16_t count);
void FarCopyFromNear(FarAddress to, const void* from, uint16_t count);

// The first far address at or after block, the start of a DOS block, whose
// linear address is a multiple of 512: at most 511 bytes on. A buffer there
// has every 64 KiB boundary of memory between two of its sectors. DOS splits
// a disk transfer at such a boundary (the old DMA limit), and moves a
// sector that lies across one through a sector buffer of its own, by a
// disk call of its own: for a chunk of 127 sectors that is two calls more.
[[nodiscard]] FarAddress FarSectorAligned(FarAddress block);

// The CRC-32C step of lib/Crc32 over dwords whole groups of 4 bytes at at:
// crc is the running state (not inverted), tables its four tables of 256
// remainders. By the processor's CRC32 instruction where CpuHasCrc32c()
// (seam/Cpu.h), else by the tables ("slicing by 4"). Returns the new state.
[[nodiscard]] uint32_t FarCrc32Dwords(uint32_t crc, const uint32_t (*tables)[256], FarAddress at, uint16_t dwords);

// One byte, word or doubleword at segment:offset, read or written by one
// move (an interrupt cannot come between the halves of a doubleword): the
// PSP, the environment block, the BIOS data area, the screen. For DOS code
// alone (platform/dos/ and the DOS test programs): the simulated PC defines
// none of them, so core code that calls one does not link.
[[nodiscard]] uint8_t FarPeekByte(uint16_t segment, uint16_t offset);
[[nodiscard]] uint16_t FarPeekWord(uint16_t segment, uint16_t offset);
[[nodiscard]] uint32_t FarPeekDword(uint16_t segment, uint16_t offset);
void FarPokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value);
