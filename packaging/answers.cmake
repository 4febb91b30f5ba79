# Runs PROGRAM with --help and with --version: both must end with exit code 0, the first
# print a usage naming NAME, the second exactly "NAME VERSION".
foreach(option --help --version)
  execute_process(COMMAND ${PROGRAM} ${option} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 30)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "${NAME} ${option}: exit code ${code}\n${out}${err}")
  endif()
  if(option STREQUAL "--help" AND NOT out MATCHES "^usage: ${NAME} ")
    message(FATAL_ERROR "${NAME} --help printed no usage:\n${out}${err}")
  endif()
  if(option STREQUAL "--version" AND NOT out STREQUAL "${NAME} ${VERSION}\n")
    message(FATAL_ERROR "${NAME} --version printed:\n${out}${err}")
  endif()
endforeach()
