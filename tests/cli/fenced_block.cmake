# fenced_block(FILE MARKER OUT): sets OUT to the lines of the ```text block
# that follows the line MARKER in FILE, each with its line break; stops with
# a message naming FILE when there is no such block or it is not closed.
function(fenced_block file marker out)
  file(READ ${file} text)
  set(opening "${marker}\n```text\n")
  string(FIND "${text}" "${opening}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${file} has no line \"${marker}\" followed by a ```text block")
  endif()
  string(LENGTH "${opening}" skip)
  math(EXPR start "${start} + ${skip}")
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "\n```" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${file}: the block after \"${marker}\" is not closed")
  endif()
  math(EXPR end "${end} + 1")  # with the last line's break, as the program ends it
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
