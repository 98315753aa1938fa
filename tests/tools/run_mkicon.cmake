# Included by the icon tool's tests: runs mkicon afresh on SOURCES (the
# sources with "|" between them) into OUTPUT and stops the test when it fails.
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(REMOVE ${OUTPUT})
string(REPLACE "|" ";" sources "${SOURCES}")
execute_process(COMMAND ${MKICON} ${sources} ${OUTPUT}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkicon failed on ${sources} (exit ${rc}):\n${err}")
endif()
