# The committed convert/utf8/tables/*.inc have to be exactly what
# tools/mkcharmap.py makes of glibc's charmaps (the locales package).
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
execute_process(COMMAND ${PYTHON} ${TOOL} ${CHARMAPS} ${OUTPUT}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkcharmap.py failed on ${CHARMAPS} (exit ${rc}):\n${err}")
endif()
foreach(name cp932.inc eucjp.inc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR
      "convert/utf8/tables/${name} is not what tools/mkcharmap.py makes of ${CHARMAPS}. "
      "Regenerate the tables from the top of the tree and commit them:\n"
      "  tools/mkcharmap.py")
  endif()
endforeach()
