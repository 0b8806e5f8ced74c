# The benchmark programs (make bench runs them through bench/run.sh):
#   build/HEAPPEAK.EXE   the staging command for DOS, which prints the DOS
#                        heap's peak when the run is over (pack it like
#                        SETZRU.EXE and run it in DOSBox);
#   build/COPYLOOP.EXE   the least a DOS program does for a verified copy
#                        (read, write and read back in 0xFE00-byte chunks),
#                        the floor under staging in DOSBox and on FreeDOS;
#   build/FREESPC.EXE    one free-space query, which on FreeDOS pays the
#                        boot's scan of the FAT before the timed runs;
#   build/PKGWORK.EXE    what staging a package costs beyond the floor, step
#                        by step: the read of its end, the CRC of the copy
#                        and the read-back, the board check's scan;
#   build/dosbox_bench   staging against DOS COPY and an empty run in DOSBox,
#                        through the DOSBox harness;
#   build/freedos_bench  staging against COPYLOOP and FreeCOM's COPY on
#                        FreeDOS in QEMU, and the program's fixed cost,
#                        timed by the BIOS tick count, through the FreeDOS
#                        harness;
#   build/sim_bench      one staging run in the simulated PC: the peak of the
#                        core's heap.
#   build/host_floor     read, write and read back a file in 0xFE00-byte
#                        chunks through user space: the floor under
#                        setzru-sim's dry run.
# None of them is a test: they print figures.
# Built for make bench only, not with everything else.
add_dos_program(HEAPPEAK WITH_CORE EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/dos/HeapPeak.cpp)
add_dos_program(COPYLOOP EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/dos/CopyLoop.cpp
                ${CMAKE_SOURCE_DIR}/tests/dos/common/DosCreate.cpp)
add_dos_program(FREESPC EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/dos/FreeSpace.cpp)
add_dos_program(PKGWORK WITH_CORE EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/dos/PackageWork.cpp)

add_executable(dosbox_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/DosBoxBench.cpp ${DOSBOX_HARNESS_SOURCES})
target_include_directories(dosbox_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(dosbox_bench PRIVATE SETZRU_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(dosbox_bench setzru_exe dos_programs COPYLOOP_exe)

add_executable(freedos_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/FreeDosBench.cpp ${FREEDOS_HARNESS_SOURCES})
target_include_directories(freedos_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(freedos_bench PRIVATE setzru_tools_common)
target_compile_definitions(freedos_bench PRIVATE SETZRU_BINARY_DIR="${CMAKE_BINARY_DIR}"
                           SETZRU_FREEDOS_DIR="${FREEDOS_DIR}")
add_dependencies(freedos_bench setzru_exe dos_programs COPYLOOP_exe FREESPC_exe PKGWORK_exe)

add_executable(sim_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/SimBench.cpp)
target_link_libraries(sim_bench PRIVATE setzru_core)

add_executable(host_floor EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/HostFloor.cpp)

add_custom_target(bench_programs DEPENDS dosbox_bench freedos_bench sim_bench host_floor setzru-sim zrutool setzru_exe
                  dos_programs HEAPPEAK_exe COPYLOOP_exe FREESPC_exe PKGWORK_exe)
