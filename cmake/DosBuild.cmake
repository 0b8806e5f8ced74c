# SETZRU.EXE: the core and platform/dos/ compiled by the system g++ for
# 16-bit real mode, linked by GNU ld to a flat image with our linker script,
# wrapped in an MZ header by our own mzwrap.

set(DOS_HEAP_SIZE 0xC000 CACHE STRING "DOS heap in bytes")
set(DOS_STACK_SIZE 0x1000 CACHE STRING "DOS stack in bytes")

file(GLOB DOS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/dos/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/dos/*.S)

set(DOS_CXX_FLAGS
  -m16 -march=i386 -Os -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-stack-protector
  -fno-threadsafe-statics -fno-use-cxa-atexit -mno-sse -mno-mmx -mno-80387
  -mpreferred-stack-boundary=2 -mregparm=3 -fcheck-new -fno-delete-null-pointer-checks
  -ffunction-sections -fdata-sections -fno-ident -g0 -Wall -Wextra)

add_executable(mzwrap tools/mzwrap.cpp)

add_library(setzru_dos_objs OBJECT ${CORE_SOURCES} ${DOS_SOURCES})
target_include_directories(setzru_dos_objs PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(setzru_dos_objs PRIVATE SETZRU_DOS=1)
target_compile_options(setzru_dos_objs PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:${DOS_CXX_FLAGS}>
  $<$<COMPILE_LANGUAGE:ASM>:-m16 -march=i386>)
set_target_properties(setzru_dos_objs PROPERTIES
  INTERPROCEDURAL_OPTIMIZATION OFF POSITION_INDEPENDENT_CODE OFF)

set(DOS_LDSCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/link.ld)
set(DOS_ELF ${CMAKE_BINARY_DIR}/SETZRU.elf)
set(DOS_EXE ${CMAKE_BINARY_DIR}/SETZRU.EXE)
add_custom_command(
  OUTPUT ${DOS_EXE}
  COMMAND ld -m elf_i386 -T ${DOS_LDSCRIPT} --gc-sections -z noexecstack
          --defsym=__heap_size=${DOS_HEAP_SIZE} --defsym=__stack_size=${DOS_STACK_SIZE}
          -Map=${CMAKE_BINARY_DIR}/SETZRU.map -o ${DOS_ELF} $<TARGET_OBJECTS:setzru_dos_objs>
  COMMAND $<TARGET_FILE:mzwrap> ${DOS_ELF} ${DOS_EXE}
  DEPENDS setzru_dos_objs $<TARGET_OBJECTS:setzru_dos_objs> mzwrap ${DOS_LDSCRIPT}
  COMMAND_EXPAND_LISTS
  COMMENT "Linking SETZRU.EXE"
  VERBATIM)
add_custom_target(setzru_exe ALL DEPENDS ${DOS_EXE})
