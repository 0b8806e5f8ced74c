# Writes the manual page of a host tool from its own --help and --version
# with help2man, run by the build (cmake/Install.cmake):
#
#   cmake -DHELP2MAN=... -DTOOL=build/zrutool -DNAME="..." [-DCOMMANDS="record;image"]
#         -DOUTPUT=build/man/zrutool.1 -P cmake/ManPage.cmake
#
# COMMANDS: subcommands whose --help goes into a COMMANDS section.
get_filename_component(tool_name ${TOOL} NAME)
set(include_file ${OUTPUT}.h2m)
set(text "")
if(COMMANDS)
  string(APPEND text "[COMMANDS]\n")
  foreach(command ${COMMANDS})
    execute_process(COMMAND ${TOOL} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${tool_name} ${command} --help failed")
    endif()
    # Lines that begin with a dot or a quote would read as roff requests.
    string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
    string(REPLACE "\\" "\\e" help "${help}")
    string(REPLACE "\\e&" "\\&" help "${help}")
    string(APPEND text ".SS ${command}\n.nf\n${help}.fi\n")
  endforeach()
endif()
string(APPEND text "[SEE ALSO]\nThe SetZRU documentation, docs/USAGE.md.\n")
file(WRITE ${include_file} "${text}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name=${NAME} --include=${include_file} --output=${OUTPUT} ${TOOL}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${tool_name}")
endif()
file(REMOVE ${include_file})
