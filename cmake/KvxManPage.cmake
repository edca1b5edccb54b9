# Script (cmake -P): writes a tool's manual page from its page source and its --help text, so
# that the options are documented once, where the tool parses them.
#   -DTOOL=<executable> -DSOURCE=<page.1.in> -DOUTPUT=<page.1.gz> -DVERSION=<x.y.z.w> -DDATE=<date>
# The source is roff with @HELP@ where the help text goes (inside .nf/.fi), @VERSION@ and @DATE@.

# ToolHelp(<var> <arguments...>): the tool's help text for the arguments, as literal roff
# (backslashes and minus signs escaped, a line starting with a control character kept as text,
# the build tree's path of the program shortened to its name).
function(ToolHelp var)
  execute_process(COMMAND ${TOOL} ${ARGN}
    OUTPUT_VARIABLE help ERROR_VARIABLE help_err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "${TOOL} ${ARGN} failed (${rc}): ${help_err}")
  endif()
  get_filename_component(program ${TOOL} NAME)
  string(REPLACE "${TOOL}" "${program}" help "${help}")
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(REGEX REPLACE "\n+$" "" help "${help}")
  set(${var} "${help}" PARENT_SCOPE)
endfunction()

ToolHelp(HELP --help)
# @HELP_<command>@ takes the help of one command (`TOOL help <command>`).
file(READ ${SOURCE} source)
string(REGEX MATCHALL "@HELP_[a-z]+@" placeholders "${source}")
list(REMOVE_DUPLICATES placeholders)
foreach(placeholder IN LISTS placeholders)
  string(REGEX REPLACE "@HELP_([a-z]+)@" "\\1" command "${placeholder}")
  ToolHelp(HELP_${command} help ${command})
endforeach()

configure_file(${SOURCE} ${OUTPUT}.tmp @ONLY)
get_filename_component(page ${OUTPUT} NAME_WLE)
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(RENAME ${OUTPUT}.tmp ${dir}/${page})
execute_process(COMMAND gzip -9nf ${dir}/${page} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${dir}/${page} failed")
endif()
