# The core's sources and the flags they are compiled with, described once
# for every build of them: the DOS build (cmake/DosBuild.cmake), the host
# build (cmake/HostBuild.cmake) and the fuzz build (tests/fuzz/), which
# include this file.
get_filename_component(SETZRU_CORE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The layers in their order (docs/ARCHITECTURE.md, "The layer order"), each
# the sources of its directory, SETZRU_<layer>_SOURCES: one library per
# layer in each build (setzru_<layer> on the host, setzru_dos_<layer> for
# DOS).
set(SETZRU_CORE_LAYERS lib platform firmware app)
foreach(layer ${SETZRU_CORE_LAYERS})
  file(GLOB SETZRU_${layer}_SOURCES CONFIGURE_DEPENDS ${SETZRU_CORE_ROOT}/${layer}/*.cpp)
endforeach()

# On the host, the seam's implementation, the simulated PC (platform/sim/),
# and the program's host entry (app/sim/).
file(GLOB SETZRU_SIM_SOURCES CONFIGURE_DEPENDS ${SETZRU_CORE_ROOT}/platform/sim/*.cpp)
file(GLOB SETZRU_APP_SIM_SOURCES CONFIGURE_DEPENDS ${SETZRU_CORE_ROOT}/app/sim/*.cpp)

# The flags of every compilation of the core and the simulated PC, beside
# each build's own. The heap returns null when it is full (the DOS heap,
# and the simulated one when a test fails an allocation) and the core
# checks for it, so new checks before it constructs (-fcheck-new; clang 14
# takes the flag and ignores it, which is why the fuzz targets leave
# allocation failures to the g++ build). Address 0 is the interrupt table:
# a test for null stays (-fno-delete-null-pointer-checks).
set(SETZRU_CORE_FLAGS -fcheck-new -fno-delete-null-pointer-checks)
