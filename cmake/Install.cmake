# Manual pages for the host tools, made from their --help at build time by
# help2man, and what `cmake --install` puts in place: the two tools in bin/,
# their manual pages in share/man/man1/, SETZRU.EXE in share/setzru/.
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
  add_man_page(zrutool "build and check SetZRU update packages" record image bios-area pack inspect)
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

install(TARGETS zrutool setzru-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/SETZRU.EXE DESTINATION ${CMAKE_INSTALL_DATADIR}/setzru)
