# The host build: the same core against the simulated PC, the tools and the
# tests.
find_package(GTest REQUIRED)
find_package(CLI11 CONFIG QUIET)
find_package(nlohmann_json CONFIG QUIET)
enable_testing()
include(GoogleTest)

file(GLOB SIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/sim/*.cpp)

add_library(setzru_core STATIC ${CORE_SOURCES} ${SIM_SOURCES})
target_include_directories(setzru_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(setzru_core PUBLIC SETZRU_HOST=1)
target_compile_options(setzru_core PRIVATE -fcheck-new -fno-delete-null-pointer-checks -Wall -Wextra)

file(GLOB ZRUTOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/zrutool/*.cpp)
if(ZRUTOOL_SOURCES)
  add_executable(zrutool ${ZRUTOOL_SOURCES})
  target_link_libraries(zrutool PRIVATE setzru_core CLI11::CLI11 nlohmann_json::nlohmann_json)
endif()

file(GLOB SIM_FRONT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/setzru-sim/*.cpp)
if(SIM_FRONT_SOURCES)
  # The layouts, display helpers and file handling are zrutool's, shared
  # rather than copied.
  add_executable(setzru-sim ${SIM_FRONT_SOURCES} ${CMAKE_SOURCE_DIR}/tools/zrutool/Layouts.cpp
    ${CMAKE_SOURCE_DIR}/tools/zrutool/FileIo.cpp)
  target_link_libraries(setzru-sim PRIVATE setzru_core CLI11::CLI11 nlohmann_json::nlohmann_json)
endif()

file(GLOB HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
if(HOST_TEST_SOURCES)
  add_executable(setzru_tests ${HOST_TEST_SOURCES})
  target_link_libraries(setzru_tests PRIVATE setzru_core GTest::gtest_main)
  target_compile_definitions(setzru_tests PRIVATE
    SETZRU_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SETZRU_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(setzru_tests DISCOVERY_TIMEOUT 60)
endif()

file(GLOB DOSBOX_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dosbox/*.cpp)
if(DOSBOX_TEST_SOURCES)
  add_executable(dosbox_tests ${DOSBOX_TEST_SOURCES})
  target_link_libraries(dosbox_tests PRIVATE GTest::gtest_main)
  target_include_directories(dosbox_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(dosbox_tests PRIVATE
    SETZRU_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SETZRU_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(dosbox_tests setzru_exe)
  gtest_discover_tests(dosbox_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS dosbox)
endif()

# The tools' tests drive the built zrutool and setzru-sim through their
# command lines.
if(TARGET setzru_tests)
  foreach(tool zrutool setzru-sim)
    if(TARGET ${tool})
      add_dependencies(setzru_tests ${tool})
    endif()
  endforeach()
endif()
