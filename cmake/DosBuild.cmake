# SETZRU.EXE: the core and platform/dos/ compiled by the system g++ for
# 16-bit real mode, linked by GNU ld to a flat image with our linker script,
# wrapped in an MZ header by our own mzwrap.
#
# add_dos_program(NAME [WITH_CORE] SOURCES...) builds further DOS programs (test
# fixtures) from the same flags and runtime: build/NAME.EXE.

# The heap is what the 64 KiB data segment leaves beside data, bss and
# stack; the link fails when that is less than DOS_HEAP_SIZE.
set(DOS_HEAP_SIZE 0xC000 CACHE STRING "least DOS heap in bytes")
set(DOS_STACK_SIZE 0x1000 CACHE STRING "DOS stack in bytes")

# The runtime: start-up, heap, DOS services and the real-mode primitives.
# SETZRU's own entry (app/dos/DosMain.cpp) belongs to the program.
file(GLOB DOS_RUNTIME_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/dos/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/dos/*.S)

set(DOS_CXX_FLAGS
  -m16 -march=i386 -Os -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-stack-protector
  -fno-threadsafe-statics -fno-use-cxa-atexit -mno-sse -mno-mmx -mno-80387
  -mpreferred-stack-boundary=2 -mregparm=3 ${SETZRU_CORE_FLAGS}
  -ffunction-sections -fdata-sections -fno-ident -g0)

add_executable(mzwrap tools/mzwrap.cpp)

# Compile flags of every DOS object library.
function(dos_objects TARGET)
  add_library(${TARGET} OBJECT ${ARGN})
  target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR} ${SETZRU_GENERATED_INCLUDE_DIR})
  target_compile_definitions(${TARGET} PRIVATE SETZRU_DOS=1)
  target_compile_options(${TARGET} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${DOS_CXX_FLAGS}>
    $<$<COMPILE_LANGUAGE:ASM>:-m16 -march=i386>)
  set_target_properties(${TARGET} PROPERTIES
    INTERPROCEDURAL_OPTIMIZATION OFF POSITION_INDEPENDENT_CODE OFF)
endfunction()

dos_objects(dos_runtime_objs ${DOS_RUNTIME_SOURCES})

set(DOS_LDSCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/link.ld)

# Links the objects of the object libraries OBJ_TARGETS, in that order, and
# the runtime into build/NAME.EXE, with the map and the ELF beside it; the
# wrapper prints the image's sizes. The custom target NAME_exe builds it,
# after its objects (a custom command's file dependencies alone do not
# order it after them in a parallel build).
function(dos_link NAME)
  set(elf ${CMAKE_BINARY_DIR}/${NAME}.elf)
  set(exe ${CMAKE_BINARY_DIR}/${NAME}.EXE)
  set(objects "")
  foreach(target ${ARGN})
    list(APPEND objects $<TARGET_OBJECTS:${target}>)
  endforeach()
  add_custom_command(
    OUTPUT ${exe}
    COMMAND ld -m elf_i386 -T ${DOS_LDSCRIPT} --gc-sections -z noexecstack
            --defsym=__heap_size=${DOS_HEAP_SIZE} --defsym=__stack_size=${DOS_STACK_SIZE}
            -Map=${CMAKE_BINARY_DIR}/${NAME}.map -o ${elf}
            ${objects} $<TARGET_OBJECTS:dos_runtime_objs>
    COMMAND $<TARGET_FILE:mzwrap> ${elf} ${exe}
    DEPENDS ${ARGN} ${objects} dos_runtime_objs $<TARGET_OBJECTS:dos_runtime_objs> mzwrap ${DOS_LDSCRIPT}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking ${NAME}.EXE"
    VERBATIM)
  add_custom_target(${NAME}_exe DEPENDS ${exe})
  add_dependencies(${NAME}_exe ${ARGN} dos_runtime_objs mzwrap)
endfunction()

# The core's layers, compiled once for every DOS program that links them.
set(SETZRU_DOS_CORE "")
foreach(layer ${SETZRU_CORE_LAYERS})
  dos_objects(setzru_dos_${layer} ${SETZRU_${layer}_SOURCES})
  list(APPEND SETZRU_DOS_CORE setzru_dos_${layer})
endforeach()

# The program itself: the core and its DOS entry.
dos_objects(setzru_dos_entry ${CMAKE_SOURCE_DIR}/app/dos/DosMain.cpp)
dos_link(SETZRU ${SETZRU_DOS_CORE} setzru_dos_entry)
add_custom_target(setzru_exe ALL)
add_dependencies(setzru_exe SETZRU_exe)

# A further DOS program with its own main: build/NAME.EXE from SOURCES,
# after the core's layers with WITH_CORE, before the lib layer alone with
# WITH_LIB; target NAME_exe, collected in the target dos_programs unless
# EXCLUDE_FROM_ALL.
add_custom_target(dos_programs ALL)
function(add_dos_program NAME)
  cmake_parse_arguments(PROGRAM "WITH_CORE;WITH_LIB;EXCLUDE_FROM_ALL" "" "" ${ARGN})
  dos_objects(${NAME}_dos_objs ${PROGRAM_UNPARSED_ARGUMENTS})
  if(PROGRAM_WITH_CORE)
    dos_link(${NAME} ${SETZRU_DOS_CORE} ${NAME}_dos_objs)
  elseif(PROGRAM_WITH_LIB)
    dos_link(${NAME} ${NAME}_dos_objs setzru_dos_lib)
  else()
    dos_link(${NAME} ${NAME}_dos_objs)
  endif()
  if(PROGRAM_EXCLUDE_FROM_ALL)
    set_target_properties(${NAME}_dos_objs PROPERTIES EXCLUDE_FROM_ALL TRUE)
  else()
    add_dependencies(dos_programs ${NAME}_exe)
  endif()
endfunction()

# The test fixtures of the DOSBox and the FreeDOS cases: one program per
# tests/dos/*.cpp (those both beds run), tests/dosbox/fixtures/*.cpp and
# tests/freedos/fixtures/*.cpp, named after the file in upper case
# (plant.cpp -> PLANT.EXE); the files of tests/dos/common/ and the lib
# layer (the formatting engine, the CRC-32) are linked into each.
file(GLOB DOS_FIXTURE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dos/*.cpp
     ${CMAKE_SOURCE_DIR}/tests/dosbox/fixtures/*.cpp ${CMAKE_SOURCE_DIR}/tests/freedos/fixtures/*.cpp)
file(GLOB DOS_FIXTURE_COMMON CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dos/common/*.cpp)
foreach(src ${DOS_FIXTURE_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  string(TOUPPER ${stem} name)
  add_dos_program(${name} WITH_LIB ${src} ${DOS_FIXTURE_COMMON})
endforeach()

# WRITEROM.EXE: the DOSROM writer alone, for the DOSBox and FreeDOS cases
# that look at the DOSROM it writes (tests/dos/writerom/).
add_dos_program(WRITEROM WITH_CORE ${CMAKE_SOURCE_DIR}/tests/dos/writerom/WriteRom.cpp)

# The DOSBox and FreeDOS tests run these programs: build them before the
# test binaries.
function(dos_programs_before_dosbox_tests)
  foreach(tests dosbox_tests freedos_tests)
    if(TARGET ${tests})
      add_dependencies(${tests} dos_programs)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL dos_programs_before_dosbox_tests)
