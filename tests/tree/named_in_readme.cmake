# Fails when a C++ source of FOLDER (a .cpp or .h, in its subfolders too)
# is not named in README, a folder's map, by its path from FOLDER in
# backquotes: `paths.cpp`, `direct/sjis_to_euc.cpp`. The name alone is not
# enough, so that two files of one name in two subfolders are each named.
#   cmake -DFOLDER=convert -DREADME=convert/README.md -P named_in_readme.cmake
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${FOLDER} ${FOLDER}/*.cpp ${FOLDER}/*.h)
list(SORT sources)
file(READ ${README} text)
set(missing "")
foreach(source IN LISTS sources)
  string(FIND "${text}" "`${source}`" at)
  if(at EQUAL -1)
    string(APPEND missing "\n  - ${source}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${README} does not name these files of ${FOLDER} "
                      "(each by its path from there, in backquotes):${missing}")
endif()
list(LENGTH sources count)
message(STATUS "${README} names all ${count} C++ files of ${FOLDER}")
