# A malformed icon source must stop mkicon with exit code 1, a message that
# names the file, the line and what is wrong, and no output file, so that a
# broken edit can never slip through as a half-drawn icon.

set(legend "transparent .\ncolour K black\n")
string(REPEAT "." 32 blank)
string(REPEAT "${blank}\n" 32 rows32)
string(REPEAT "${blank}\n" 33 rows33)

# Each case: a name, the source text, and the message mkicon must print.
set(cases short-row long-row unknown-character character-on-the-legend-line
          no-rows too-few-rows too-many-rows unknown-colour declared-twice
          two-transparents colour-without-name stray-word size-zero size-too-big
          size-after-rows size-twice short-hex not-hex short-row-at-16)

set(short-row "${legend}${blank}\n...............................\n")
set(short-row.says ":4: a pixel row must be 32 characters long; this one has 31 characters, not 32")

set(long-row "${legend}.................................\n")
set(long-row.says ":3: a pixel row must be 32 characters long; this one has 33 characters, not 32")

set(unknown-character "${legend}${blank}\n...K....x.......................\n")
set(unknown-character.says ":4: undeclared pixel character 'x' in column 9")

# A row may use only characters declared above it.
set(character-on-the-legend-line "${legend}..W.............................\ncolour W white\n")
set(character-on-the-legend-line.says ":3: undeclared pixel character 'W' in column 3")

set(no-rows "${legend}")
set(no-rows.says ": wrong number of pixel rows: 0, not 32")

set(too-few-rows "${legend}${blank}\n${blank}\n")
set(too-few-rows.says ": wrong number of pixel rows: 2, not 32")

set(too-many-rows "${legend}${rows33}")
set(too-many-rows.says ":35: more than 32 pixel rows")

set(unknown-colour "transparent .\ncolour P pink\n${rows32}")
set(unknown-colour.says ":2: not one of the 16 standard colours: pink")

set(declared-twice "${legend}colour K dark-grey\n${rows32}")
set(declared-twice.says ":3: pixel character declared twice: K")

set(two-transparents "${legend}transparent _\n${rows32}")
set(two-transparents.says ":3: a second transparent character: _")

set(colour-without-name "${legend}colour W\n${rows32}")
set(colour-without-name.says ":3: expected: colour CHARACTER NAME")

set(stray-word "transparent . here\n${rows32}")
set(stray-word.says ":1: expected: transparent CHARACTER")

set(size-zero "size 0\n${legend}")
set(size-zero.says ":1: expected: size N, with N from 1 to 256")

set(size-too-big "size 257\n${legend}")
set(size-too-big.says ":1: expected: size N, with N from 1 to 256")

set(size-after-rows "${legend}${blank}\nsize 16\n")
set(size-after-rows.says ":4: the size is given once, before the first pixel row")

set(size-twice "size 16\nsize 16\n")
set(size-twice.says ":2: the size is given once, before the first pixel row")

set(short-hex "colour R #FF000\n${rows32}")
set(short-hex.says ":1: not a colour #RRGGBB or #RRGGBBAA: #FF000")

set(not-hex "colour R #FF00GG\n${rows32}")
set(not-hex.says ":1: not a colour #RRGGBB or #RRGGBBAA: #FF00GG")

# A size other than 32 sets the length of every row.
set(short-row-at-16 "size 16\n${legend}${blank}\n")
set(short-row-at-16.says ":4: a pixel row must be 16 characters long; this one has 32 characters, not 16")

file(MAKE_DIRECTORY ${WORK})
set(failures "")
foreach(case IN LISTS cases)
  set(source ${WORK}/${case}.txt)
  set(output ${WORK}/${case}.ico)
  file(WRITE ${source} "${${case}}")
  file(REMOVE ${output})
  execute_process(COMMAND ${MKICON} ${source} ${output}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(STRIP "${err}" err)
  set(want "mkicon: ${source}${${case}.says}")
  if(NOT rc EQUAL 1)
    string(APPEND failures "\n${case}: exit code ${rc}, expected 1")
  endif()
  if(NOT err STREQUAL want)
    string(APPEND failures "\n${case}: said \"${err}\"\n  expected \"${want}\"")
  endif()
  if(EXISTS ${output})
    string(APPEND failures "\n${case}: wrote ${output} all the same")
  endif()
endforeach()

# A source that cannot be opened at all.
execute_process(COMMAND ${MKICON} ${WORK}/missing.txt ${WORK}/missing.ico
                RESULT_VARIABLE rc ERROR_VARIABLE err)
string(STRIP "${err}" err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "mkicon: ${WORK}/missing.txt: cannot open the file")
  string(APPEND failures "\nmissing-file: exit code ${rc}, said \"${err}\"")
endif()

# Two images of one size and depth: the second could never be chosen.
string(REPEAT ".........\n" 9 rows9)
file(WRITE ${WORK}/nine-a.txt "size 9\n${legend}${rows9}")
file(WRITE ${WORK}/nine-b.txt "size 9\n${legend}${rows9}")
file(REMOVE ${WORK}/nine.ico)
execute_process(COMMAND ${MKICON} ${WORK}/nine-a.txt ${WORK}/nine-b.txt ${WORK}/nine.ico
                RESULT_VARIABLE rc ERROR_VARIABLE err)
string(STRIP "${err}" err)
set(want "mkicon: ${WORK}/nine-b.txt: an image of this size and depth came already from ${WORK}/nine-a.txt")
if(NOT rc EQUAL 1 OR NOT err STREQUAL want OR EXISTS ${WORK}/nine.ico)
  string(APPEND failures "\nsame-size-twice: exit code ${rc}, said \"${err}\"")
endif()
# The same size in full colour beside the 16 colours is two images a
# display chooses between by its depth: taken.
file(WRITE ${WORK}/nine-full.txt "size 9\ntransparent .\ncolour K #1A1A1A\n${rows9}")
execute_process(COMMAND ${MKICON} ${WORK}/nine-a.txt ${WORK}/nine-full.txt ${WORK}/nine.ico
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/nine.ico)
  string(APPEND failures "\nsame-size-two-depths: exit code ${rc}, said \"${err}\"")
endif()

if(failures)
  message(FATAL_ERROR "mkicon accepted or misreported a malformed source:${failures}")
endif()
