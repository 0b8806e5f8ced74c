# The warning flags of every C and C++ target of the build that includes
# this file: the host and DOS builds (CMakeLists.txt) and the fuzz build
# (tests/fuzz/). A warning is fixed where it arises, never switched off here.
#
# SETZRU_WERROR=ON makes every warning an error; make test (and so CI) turns
# it on, a developer's build and the demo leave it as it is configured.
option(SETZRU_WERROR "treat compiler warnings as errors" OFF)

set(SETZRU_WARNING_FLAGS -Wall -Wextra)
if(SETZRU_WERROR)
  list(APPEND SETZRU_WARNING_FLAGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${SETZRU_WARNING_FLAGS}>")
