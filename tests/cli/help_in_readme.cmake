# Compares what `mojika-convert --help` prints with the fenced block that
# follows the line "<!-- mojika-convert --help -->" in the README.
#   cmake -DPROGRAM=mojika-convert -DREADME=README.md -DWORK=DIR -P help_in_readme.cmake
# A text changed in one place only fails here, with both versions side by
# side; paste the new text into the other.
execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE status
                OUTPUT_VARIABLE help ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "mojika-convert --help: status ${status}, standard error: ${errors}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/fenced_block.cmake)
fenced_block(${README} "<!-- mojika-convert --help -->" shown)

if(NOT help STREQUAL shown)
  file(WRITE ${WORK}/help-program.txt "${help}")
  file(WRITE ${WORK}/help-readme.txt "${shown}")
  execute_process(COMMAND diff -u ${WORK}/help-readme.txt ${WORK}/help-program.txt)
  message(FATAL_ERROR "the README's --help text (-) and mojika-convert --help (+) differ")
endif()
message(STATUS "mojika-convert --help is the README's text")
