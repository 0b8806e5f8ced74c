# Writes the manual page of a host tool from its own --help and --version
# with help2man, run by the build (cmake/Install.cmake):
#
#   cmake -DHELP2MAN=... -DTOOL=build/zrutool -DNAME="..." [-DCOMMANDS="record;image"]
#         -DOUTPUT=build/man/zrutool.1 -P cmake/ManPage.cmake
#
# COMMANDS: subcommands whose --help goes into a COMMANDS section. The
# EXIT STATUS and EXAMPLES sections are the "Exit code" and "Example:" lines
# of the same help texts, so that the page says what --help says.
get_filename_component(tool_name ${TOOL} NAME)
set(include_file ${OUTPUT}.h2m)

# Text as roff shows it verbatim: a line that begins with a dot or a quote
# would read as a request, and a backslash is roff's escape.
function(roff_verbatim text out)
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "\\e&" "\\&" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(tool_help out)
  execute_process(COMMAND ${TOOL} ${ARGN} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${tool_name} ${ARGN} --help failed")
  endif()
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

set(text "")
set(exit_lines "")
set(examples "")
# The "Exit code" and "Example:" lines of one help text, each once: of the
# tool's own help its "Exit code:" footer, of a command's help the exit
# codes that command has of its own. A ";" of the text is kept out of the
# list's way.
function(collect_lines help command)
  string(REPLACE ";" "<semicolon>" help_text "${help}")
  string(REPLACE "\n" ";" help_lines "${help_text}")
  foreach(line IN LISTS help_lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^Exit code")
      if("${command}" STREQUAL "" AND line MATCHES "^Exit code:")
        list(APPEND exit_lines "${line}")
      elseif(NOT "${command}" STREQUAL "" AND NOT line MATCHES "^Exit code:")
        list(APPEND exit_lines "${command}: ${line}")
      endif()
    elseif(line MATCHES "^Example: (.*)$")
      list(FIND examples "${CMAKE_MATCH_1}" seen)
      if(seen EQUAL -1)
        list(APPEND examples "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  set(exit_lines "${exit_lines}" PARENT_SCOPE)
  set(examples "${examples}" PARENT_SCOPE)
endfunction()

tool_help(main_help)
collect_lines("${main_help}" "")
if(COMMANDS)
  string(APPEND text "[COMMANDS]\n")
  foreach(command ${COMMANDS})
    tool_help(help ${command})
    collect_lines("${help}" "${command}")
    roff_verbatim("${help}" help)
    string(APPEND text ".SS ${command}\n.nf\n${help}.fi\n")
  endforeach()
endif()
if(exit_lines)
  string(APPEND text "[EXIT STATUS]\n")
  foreach(line IN LISTS exit_lines)
    string(REPLACE "<semicolon>" ";" line "${line}")
    roff_verbatim("${line}" line)
    string(APPEND text ".PP\n${line}\n")
  endforeach()
endif()
if(examples)
  string(APPEND text "[EXAMPLES]\n.nf\n")
  foreach(example IN LISTS examples)
    string(REPLACE "<semicolon>" ";" example "${example}")
    roff_verbatim("${example}" example)
    string(APPEND text "${example}\n")
  endforeach()
  string(APPEND text ".fi\n")
endif()
string(APPEND text "[SEE ALSO]\n"
       "The SetZRU guide, USAGE.md: share/doc/setzru/USAGE.md where SetZRU is installed, docs/USAGE.md in its "
       "source tree; setzru(1) for SETZRU.EXE itself.\n")
file(WRITE ${include_file} "${text}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name=${NAME} --include=${include_file} --output=${OUTPUT} ${TOOL}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${tool_name}")
endif()
file(REMOVE ${include_file})

# The help's first line ("zrutool: build and check ...") says again what
# the NAME section says.
file(READ ${OUTPUT} page)
string(REGEX REPLACE "\n\\.SH DESCRIPTION\n${tool_name}: [^\n]*\n" "\n.SH DESCRIPTION\n" page "${page}")
file(WRITE ${OUTPUT} "${page}")
