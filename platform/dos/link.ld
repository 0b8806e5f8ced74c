/* SETZRU.EXE memory model.
 *
 * Code segment: .text linked at offset 0, CS = load segment.
 * Data segment: rodata, data, bss, heap, stack, linked at offset 0;
 *   DS = ES = SS = CS + __code_paras.
 * The flat image is the code (padded to a paragraph) followed by the
 * initialised data; mzwrap adds the MZ header, MINALLOC covers bss, heap
 * and stack.
 *
 * The heap follows the bss and holds __heap_size bytes, the least heap the
 * program needs (it must hold a 32 KiB copy chunk beside everything else
 * alive then); the stack's __stack_size bytes follow it, its top on a
 * paragraph and at most 0xFFF0. The segment ends there rather than at 64 KiB,
 * so that the program asks DOS for no more conventional memory than it
 * uses. Both sizes come from the build (--defsym). */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

SECTIONS
{
  .text 0 : AT(0)
  {
    *(.text.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_size = SIZEOF(.text);
  __code_paras = __code_size / 16;

  .data 0 : AT(__code_size)
  {
    /* DS:0 is the null pointer, which the code tests for: no object may
     * live there, or a pointer to it reads as null (a fixture's first
     * string literal printed as "(null)"). */
    LONG(0)
    /* The staging command's own Place_Offset record behind its zero guard,
     * first in the data so that it is the first "$OFFSET$" in the file
     * (app/DosRom.cpp; mzwrap checks it). */
    KEEP(*(.placeoffset))
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(.init_array .init_array.* .ctors .ctors.*))
    __init_array_end = .;
    __fini_array_start = .;
    KEEP(*(.fini_array .fini_array.* .dtors .dtors.*))
    __fini_array_end = .;
    *(.data .data.*)
  }
  __data_size = SIZEOF(.data);

  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __stack_top = MIN(0xFFF0, ALIGN(__bss_end + __heap_size + __stack_size, 16));
  __stack_bottom = __stack_top - __stack_size;
  __heap_start = __bss_end;
  __heap_end = __stack_bottom;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }

  ASSERT(__code_size <= 0x10000, "DOS image: the code does not fit its 64 KiB segment")
  ASSERT(__heap_end >= __heap_start + __heap_size, "DOS image: data + bss + the least heap + stack do not fit the 64 KiB data segment; shrink the data or the stack")
}
