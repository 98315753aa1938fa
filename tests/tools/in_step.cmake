# The committed res/mojika.ico has to be exactly what res/icon*.txt make:
# the resource compiler embeds the .ico, while people edit the text.
include(${CMAKE_CURRENT_LIST_DIR}/run_mkicon.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR
    "res/mojika.ico is not what res/icon*.txt make. Regenerate it from the "
    "top of the tree and commit the sources and the icon:\n"
    "  build/native/tools/mkicon res/icon16.txt res/icon24.txt res/icon.txt "
    "res/icon32.txt res/icon48.txt res/icon256.txt res/mojika.ico\n"
    "(this build's tool: ${MKICON})")
endif()
