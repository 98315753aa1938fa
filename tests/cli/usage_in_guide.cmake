# The Japanese guide quotes the Usage lines of `mojika-convert --help` in the
# fenced block after the line "<!-- mojika-convert --help の Usage -->", and
# describes every option the help names. Checks both against the program.
#   cmake -DPROGRAM=mojika-convert -DGUIDE=README.ja.md -P usage_in_guide.cmake
execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mojika-convert --help: status ${status}")
endif()
# The Usage lines: the first, and those after it that open with blanks.
string(REGEX MATCH "^Usage:[^\n]*\n(  [^\n]*\n)*" usage "${help}")
if(usage STREQUAL "")
  message(FATAL_ERROR "mojika-convert --help does not open with a Usage line")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/fenced_block.cmake)
fenced_block(${GUIDE} "<!-- mojika-convert --help の Usage -->" quoted)
file(READ ${GUIDE} guide)
if(NOT quoted STREQUAL usage)
  message(FATAL_ERROR "the guide's Usage lines differ from the program's:\n--- guide\n${quoted}--- program\n${usage}")
endif()

# Every option, as `--name` in the text outside the quoted block.
string(REGEX MATCHALL "--[a-z]+" options "${help}")
list(REMOVE_DUPLICATES options)
string(REPLACE "${usage}" "" prose "${guide}")
foreach(option IN LISTS options)
  string(FIND "${prose}" "`${option}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${GUIDE} does not describe ${option}")
  endif()
endforeach()
message(STATUS "the guide quotes the Usage lines and describes ${options}")
