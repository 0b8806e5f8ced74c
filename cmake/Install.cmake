# Manual pages for the host tools, made from their --help at build time by
# help2man, and what `cmake --install` puts in place: the two tools in bin/
# (stripped), their manual pages and SETZRU.EXE's (setzru.1) in
# share/man/man1/, SETZRU.EXE and the DOS
# helper programs in share/setzru/, docs/USAGE.md in share/doc/setzru/, the
# bash completions in share/bash-completion/completions/.
include(GNUInstallDirs)

find_program(HELP2MAN help2man)
set(MAN_PAGES "")
if(HELP2MAN)
  set(MAN_DIR ${CMAKE_BINARY_DIR}/man)
  file(MAKE_DIRECTORY ${MAN_DIR})
  function(add_man_page TOOL NAME)
    set(page ${MAN_DIR}/${TOOL}.1)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DTOOL=$<TARGET_FILE:${TOOL}> -DNAME=${NAME}
              "-DCOMMANDS=${ARGN}" -DOUTPUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS ${TOOL} ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
      COMMENT "Manual page ${TOOL}.1"
      VERBATIM)
    set(MAN_PAGES ${MAN_PAGES} ${page} PARENT_SCOPE)
  endfunction()
  add_man_page(zrutool "build and check SetZRU update packages" record image bios-area pack inspect check medium)
  add_man_page(setzru-sim "run the SetZRU staging program against a simulated PC")
  add_custom_target(man_pages ALL DEPENDS ${MAN_PAGES})
  # The host tests install the pages and read them.
  if(TARGET setzru_tests)
    add_dependencies(setzru_tests man_pages)
  endif()
  install(FILES ${MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no manual pages for zrutool and setzru-sim (make deps installs it)")
endif()

# The manual page of SETZRU.EXE itself, setzru(1): the program's usage
# text (its "/?" run in setzru-sim) and the guide's notes and messages
# (tools/make-board-page.sh).
set(BOARD_PAGE ${CMAKE_BINARY_DIR}/man/setzru.1)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
add_custom_command(
  OUTPUT ${BOARD_PAGE}
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/make-board-page.sh $<TARGET_FILE:setzru-sim> ${CMAKE_SOURCE_DIR}/docs/USAGE.md
          ${PROJECT_VERSION} ${BOARD_PAGE}
  DEPENDS setzru-sim ${CMAKE_SOURCE_DIR}/tools/make-board-page.sh ${CMAKE_SOURCE_DIR}/docs/USAGE.md
  COMMENT "Manual page setzru.1"
  VERBATIM)
add_custom_target(board_page ALL DEPENDS ${BOARD_PAGE})
if(TARGET setzru_tests)
  add_dependencies(setzru_tests board_page)
endif()
install(FILES ${BOARD_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The tools stripped: the build keeps its debug information, what is
# installed has none (as cmake --install --strip would do, without being
# asked).
install(TARGETS zrutool setzru-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(CMAKE_STRIP)
  foreach(tool zrutool setzru-sim)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${tool}>\"
                  RESULT_VARIABLE rc)
                  if(NOT rc EQUAL 0)
                    message(FATAL_ERROR \"strip failed on ${tool}\")
                  endif()")
  endforeach()
endif()
# SETZRU.EXE, and the DOS programs the walkthroughs of docs/USAGE.md use to
# give a PC emulator a board: PLANT.EXE (puts a record or a BIOS area into
# memory), OPENESEG.EXE (makes QEMU's E segment writable), SMMVAR.EXE (a
# firmware variable service in QEMU's SMM) and FLASHCHK.EXE (reads the
# request back on the next boot, as the flash utility would).
set(DOS_HELPERS PLANT OPENESEG SMMVAR FLASHCHK)
set(DOS_HELPER_FILES ${CMAKE_BINARY_DIR}/SETZRU.EXE)
foreach(helper ${DOS_HELPERS})
  list(APPEND DOS_HELPER_FILES ${CMAKE_BINARY_DIR}/${helper}.EXE)
  # The host tests install and run the walkthroughs: they need the helpers.
  if(TARGET setzru_tests)
    add_dependencies(setzru_tests ${helper}_exe)
  endif()
endforeach()
install(FILES ${DOS_HELPER_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/setzru)
# The guide, where the manual pages' SEE ALSO points.
install(FILES ${CMAKE_SOURCE_DIR}/docs/USAGE.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/setzru)

# bash completion for both tools, made from their --help
# (tools/make-completion.sh), where bash-completion looks for it.
set(COMPLETION_DIR ${CMAKE_BINARY_DIR}/completion)
file(MAKE_DIRECTORY ${COMPLETION_DIR})
set(COMPLETIONS "")
foreach(tool zrutool setzru-sim)
  add_custom_command(
    OUTPUT ${COMPLETION_DIR}/${tool}
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/make-completion.sh $<TARGET_FILE:${tool}> ${COMPLETION_DIR}/${tool}
    DEPENDS ${tool} ${CMAKE_SOURCE_DIR}/tools/make-completion.sh
    COMMENT "bash completion for ${tool}"
    VERBATIM)
  list(APPEND COMPLETIONS ${COMPLETION_DIR}/${tool})
endforeach()
add_custom_target(completions ALL DEPENDS ${COMPLETIONS})
if(TARGET setzru_tests)
  add_dependencies(setzru_tests completions)
endif()
install(FILES ${COMPLETIONS} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
