# Writes a gzip-compressed manual page from its scdoc source:
#   cmake -DSOURCE=x.1.scd -DOUTPUT=x.1.gz -DSCDOC=scdoc -DGZIP=gzip [-DCLI=lomira-cli] -P manual_page.cmake
# Given CLI, the source's @LOMIRA_CLI_COMMANDS@ becomes the command list of `CLI --help`,
# which the tool writes from its command table: the page lists what this build runs.
file(READ "${SOURCE}" page)
if(DEFINED CLI)
  execute_process(COMMAND "${CLI}" --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
  set(heading "Commands and their argument keys:\n")
  string(FIND "${help}" "${heading}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${CLI} --help has no command list")
  endif()
  string(LENGTH "${heading}" length)
  math(EXPR start "${start} + ${length}")
  string(SUBSTRING "${help}" ${start} -1 commands)
  string(FIND "${commands}" "\n\n" end)
  string(SUBSTRING "${commands}" 0 ${end} commands)
  string(REPLACE "@LOMIRA_CLI_COMMANDS@" "${commands}" page "${page}")
endif()
file(WRITE "${OUTPUT}.scd" "${page}")
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${OUTPUT}.scd" OUTPUT_FILE "${OUTPUT}.roff" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${GZIP}" -9n --stdout "${OUTPUT}.roff" OUTPUT_FILE "${OUTPUT}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${OUTPUT}.scd" "${OUTPUT}.roff")
