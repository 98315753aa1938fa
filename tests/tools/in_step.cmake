# The committed res/mojika.ico has to be exactly what res/icon.txt makes:
# the resource compiler embeds the .ico, while people edit the text.
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${MKICON} ${SOURCE} ${OUTPUT}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkicon failed on ${SOURCE} (exit ${rc}):\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR
    "res/mojika.ico is not what res/icon.txt makes. Regenerate it from the "
    "top of the tree and commit both files:\n"
    "  build/native/tools/mkicon res/icon.txt res/mojika.ico\n"
    "(this build's tool: ${MKICON})")
endif()
