# The host build: the same core against the simulated PC, the tools and the
# tests.
find_package(GTest REQUIRED)
find_package(CLI11 CONFIG QUIET)
find_package(nlohmann_json CONFIG QUIET)
find_library(NETTLE_LIBRARY nettle REQUIRED)
find_path(NETTLE_INCLUDE_DIR nettle/sha2.h REQUIRED)
enable_testing()
include(GoogleTest)

# The core's layers as libraries of their own, each linking the layers it
# may use (docs/ARCHITECTURE.md, "The layer order"): setzru_seam (the seam
# headers and the build's settings), setzru_sim (the simulated PC, the
# seam's host implementation: platform/sim/), setzru_lib, setzru_platform,
# setzru_firmware, setzru_app, and setzru_app_sim (the program's host
# entry, app/sim/). setzru_core is all of them, what the tools, the host
# tests and sim_bench link.
#
# -DSETZRU_SANITIZE=ON: the core, and through it every host target that
# links it (the tools, the host tests, sim_bench), with ASan and UBSan. The
# DOS programs and the DOSBox and FreeDOS harnesses stay as they are.
option(SETZRU_SANITIZE "build the host core, the tools and the host tests with ASan and UBSan" OFF)
include(cmake/Sanitizers.cmake)
add_library(setzru_seam INTERFACE)
target_include_directories(setzru_seam INTERFACE ${CMAKE_SOURCE_DIR} ${SETZRU_GENERATED_INCLUDE_DIR})
target_compile_definitions(setzru_seam INTERFACE SETZRU_HOST=1)
if(SETZRU_SANITIZE)
  target_compile_options(setzru_seam INTERFACE ${SETZRU_SANITIZER_FLAGS})
  target_link_options(setzru_seam INTERFACE ${SETZRU_SANITIZER_FLAGS})
endif()

function(setzru_host_layer NAME)
  cmake_parse_arguments(LAYER "" "" "SOURCES;USES" ${ARGN})
  add_library(${NAME} STATIC ${LAYER_SOURCES})
  target_link_libraries(${NAME} PUBLIC setzru_seam ${LAYER_USES})
  target_compile_options(${NAME} PRIVATE ${SETZRU_CORE_FLAGS})
endfunction()

setzru_host_layer(setzru_sim SOURCES ${SETZRU_SIM_SOURCES})
# The seam's functions, which every layer calls, are the simulated PC's.
setzru_host_layer(setzru_lib SOURCES ${SETZRU_lib_SOURCES} USES setzru_sim)
setzru_host_layer(setzru_platform SOURCES ${SETZRU_platform_SOURCES} USES setzru_sim)
setzru_host_layer(setzru_firmware SOURCES ${SETZRU_firmware_SOURCES} USES setzru_lib setzru_platform)
setzru_host_layer(setzru_app SOURCES ${SETZRU_app_SOURCES} USES setzru_firmware)
setzru_host_layer(setzru_app_sim SOURCES ${SETZRU_APP_SIM_SOURCES} USES setzru_app setzru_sim)
add_library(setzru_core INTERFACE)
target_link_libraries(setzru_core INTERFACE setzru_app_sim)

# What the two host tools share (tools/common/): the byte layouts, file
# handling, the version text, the JSON conventions and inspect's checks,
# built once.
file(GLOB TOOLS_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/common/*.cpp)
add_library(setzru_tools_common STATIC ${TOOLS_COMMON_SOURCES})
target_link_libraries(setzru_tools_common PUBLIC setzru_core nlohmann_json::nlohmann_json)
# inspect's SHA-256 of a file is nettle's.
target_include_directories(setzru_tools_common PRIVATE ${NETTLE_INCLUDE_DIR})
target_link_libraries(setzru_tools_common PRIVATE ${NETTLE_LIBRARY})

file(GLOB ZRUTOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/zrutool/*.cpp)
if(ZRUTOOL_SOURCES)
  add_executable(zrutool ${ZRUTOOL_SOURCES})
  target_link_libraries(zrutool PRIVATE setzru_tools_common CLI11::CLI11)
endif()

file(GLOB SIM_FRONT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/setzru-sim/*.cpp)
if(SIM_FRONT_SOURCES)
  add_executable(setzru-sim ${SIM_FRONT_SOURCES})
  target_link_libraries(setzru-sim PRIVATE setzru_tools_common CLI11::CLI11)
endif()

# The byte fixtures every suite builds from, and the two end-to-end
# harnesses, live in tests/support/; the benchmarks (bench/Bench.cmake) use
# them too.
set(BYTE_FIXTURE_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/ByteFixtures.cpp)
set(DOSBOX_HARNESS_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/DosBoxHarness.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/HarnessSupport.cpp ${BYTE_FIXTURE_SOURCES})
set(FREEDOS_HARNESS_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/FreeDosHarness.cpp ${DOSBOX_HARNESS_SOURCES})

# The host tests sit in one folder per layer of the code they test
# (tests/lib/ ... tests/tools/), and tests/build/ checks the build itself.
set(HOST_TEST_GLOBS)
foreach(dir lib platform firmware app sim tools build)
  list(APPEND HOST_TEST_GLOBS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
endforeach()
file(GLOB HOST_TEST_SOURCES CONFIGURE_DEPENDS ${HOST_TEST_GLOBS})
if(HOST_TEST_SOURCES)
  add_executable(setzru_tests ${HOST_TEST_SOURCES} ${BYTE_FIXTURE_SOURCES})
  target_link_libraries(setzru_tests PRIVATE setzru_core setzru_tools_common GTest::gtest_main)
  target_compile_definitions(setzru_tests PRIVATE
    SETZRU_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SETZRU_BINARY_DIR="${CMAKE_BINARY_DIR}" SETZRU_CMAKE="${CMAKE_COMMAND}"
    SETZRU_CXX="${CMAKE_CXX_COMPILER}")
  if(SETZRU_SANITIZE)
    # Sanitized, the host tests run in shards, many tests to a process, so
    # that what one run of the program leaves behind for the next (a leak, a
    # dangling pointer) shows as well as what a single test does.
    set(SETZRU_SANITIZE_SHARDS 8 CACHE STRING "processes the sanitized host tests are shared out to")
    math(EXPR last_shard "${SETZRU_SANITIZE_SHARDS} - 1")
    foreach(shard RANGE ${last_shard})
      add_test(NAME setzru_tests_shard_${shard} COMMAND setzru_tests)
      set_tests_properties(setzru_tests_shard_${shard} PROPERTIES LABELS host ENVIRONMENT
        "${SETZRU_SANITIZER_ENVIRONMENT};GTEST_TOTAL_SHARDS=${SETZRU_SANITIZE_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(setzru_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host)
  endif()
endif()

file(GLOB DOSBOX_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dosbox/*.cpp)
if(DOSBOX_TEST_SOURCES)
  add_executable(dosbox_tests ${DOSBOX_TEST_SOURCES} ${DOSBOX_HARNESS_SOURCES})
  target_link_libraries(dosbox_tests PRIVATE GTest::gtest_main)
  target_include_directories(dosbox_tests PRIVATE ${CMAKE_SOURCE_DIR} ${SETZRU_GENERATED_INCLUDE_DIR})
  target_compile_definitions(dosbox_tests PRIVATE
    SETZRU_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SETZRU_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(dosbox_tests setzru_exe)
  gtest_discover_tests(dosbox_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS dosbox)
endif()

# The FreeDOS cases boot ../shared/freedos (beside the source tree;
# SETZRU_FREEDOS_DIR in the environment names another) in QEMU; each case is
# a CTest test of its own, so that ctest -j runs them side by side.
get_filename_component(FREEDOS_DIR ${CMAKE_SOURCE_DIR}/../shared/freedos ABSOLUTE)
file(GLOB FREEDOS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/freedos/*.cpp)
if(FREEDOS_TEST_SOURCES)
  add_executable(freedos_tests ${FREEDOS_TEST_SOURCES} ${FREEDOS_HARNESS_SOURCES})
  target_link_libraries(freedos_tests PRIVATE setzru_tools_common GTest::gtest_main)
  target_include_directories(freedos_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(freedos_tests PRIVATE
    SETZRU_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SETZRU_BINARY_DIR="${CMAKE_BINARY_DIR}"
    SETZRU_FREEDOS_DIR="${FREEDOS_DIR}")
  add_dependencies(freedos_tests setzru_exe zrutool)
  gtest_discover_tests(freedos_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS freedos)
  # make demo's whole run on FreeDOS (tools/demo.sh), on the same harness.
  add_executable(freedos_demo ${CMAKE_SOURCE_DIR}/tests/freedos/demo/FreeDosDemo.cpp ${FREEDOS_HARNESS_SOURCES})
  target_include_directories(freedos_demo PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(freedos_demo PRIVATE setzru_tools_common)
  target_compile_definitions(freedos_demo PRIVATE
    SETZRU_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SETZRU_BINARY_DIR="${CMAKE_BINARY_DIR}"
    SETZRU_FREEDOS_DIR="${FREEDOS_DIR}")
  add_dependencies(freedos_demo setzru_exe dos_programs)
endif()

# The walkthroughs of docs/USAGE.md that need an emulator, run as written
# (tests/usage-commands.sh; the host test UsageDoc.EveryCommandRunsAsWritten
# runs the rest).
foreach(emulator dosbox freedos)
  add_test(NAME usage_commands_${emulator}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/usage-commands.sh ${CMAKE_BINARY_DIR} ${emulator})
  set_tests_properties(usage_commands_${emulator} PROPERTIES LABELS ${emulator} TIMEOUT 900
                       ENVIRONMENT SETZRU_SHARED_DIR=${CMAKE_SOURCE_DIR}/../shared)
endforeach()

# The tools' tests drive the built zrutool and setzru-sim through their
# command lines, and pack SETZRU.EXE: building setzru_tests builds all that
# the host tests need (make check builds only that).
if(TARGET setzru_tests)
  foreach(tool zrutool setzru-sim setzru_exe)
    if(TARGET ${tool})
      add_dependencies(setzru_tests ${tool})
    endif()
  endforeach()
endif()
