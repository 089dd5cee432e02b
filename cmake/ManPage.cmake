# Writes a manual page from a program's own help: the overview from `PROGRAM --help`, then one
# section per command from `PROGRAM COMMAND --help`, so that new commands appear by themselves.
# Run as: cmake -DPROGRAM=path -DNAME=name -DVERSION=x.y.z -DOUTPUT=file [-DSEE_ALSO=name]
#   -P ManPage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE overview RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

# Preformatted text for roff: backslashes escaped, no line taken for a request.
function(roff_block text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

# The one-line summary is the first paragraph after the usage line.
string(REGEX MATCH "\n\n([^\n]+)" summary "${overview}")
set(summary "${CMAKE_MATCH_1}")
string(REGEX REPLACE "[.]$" "" summary "${summary}")
string(REPLACE "\\" "\\e" summary "${summary}")
string(REPLACE "-" "\\-" escaped_name "${NAME}")
string(TOUPPER "${NAME}" title)

# Commands are the indented lines under the "Commands:" (or "commands:") heading.
set(commands "")
set(in_commands FALSE)
string(REPLACE "\n" ";" lines "${overview}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[Cc]ommands")
    set(in_commands TRUE)
  elseif(in_commands AND line MATCHES "^  ([a-z][a-z-]*)")
    list(APPEND commands "${CMAKE_MATCH_1}")
  elseif(in_commands AND NOT line MATCHES "^ ")
    set(in_commands FALSE)
  endif()
endforeach()

roff_block("${overview}" overview_roff)
set(page ".TH ${title} 1 \"\" \"ZeltoWidget ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${escaped_name} \\- ${summary}\n")
string(APPEND page ".SH DESCRIPTION\n${overview_roff}")
if(commands)
  string(APPEND page ".SH COMMANDS\n")
  foreach(command IN LISTS commands)
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE help
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${status})")
    endif()
    roff_block("${help}" help_roff)
    string(APPEND page ".SS ${command}\n${help_roff}")
  endforeach()
endif()
if(SEE_ALSO)
  string(REPLACE "-" "\\-" see_also "${SEE_ALSO}")
  string(APPEND page ".SH SEE ALSO\n.BR ${see_also} (1)\n")
endif()
file(WRITE ${OUTPUT} "${page}")
