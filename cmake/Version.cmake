# SetZRU's version, written here alone: project() of the build
# (CMakeLists.txt) and of the fuzz build (tests/fuzz/) take it from here,
# and setzru_version_header() writes it into generated/Version.h of the
# build tree (from cmake/Version.h.in), which the program's banner, the
# tools and the tests include.
set(SETZRU_VERSION 1.0.24)

# The directory of the build's generated headers, on the include path of
# every target that includes one ("generated/Version.h").
set(SETZRU_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)

function(setzru_version_header)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Version.h.in
                 ${SETZRU_GENERATED_INCLUDE_DIR}/generated/Version.h @ONLY)
endfunction()
