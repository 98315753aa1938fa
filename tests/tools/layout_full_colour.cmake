# Checks mkicon's layout of several images, one of them in full colour,
# against bytes worked out by hand: the directory with an entry and offset
# per image, 0 colours and 32 bits for full colour, blue-green-red-alpha
# pixels bottom row first, rows of odd widths padded to 4 bytes, and a mask
# bit set for see-through pixels and for those with no opacity.
include(${CMAKE_CURRENT_LIST_DIR}/run_mkicon.cmake)

string(CONCAT expected
  # ICONDIR: reserved, type 1, two images
  "000001000200"
  # 3 x 3, no palette, reserved, 1 plane, 32 bits, 88 bytes at offset 38
  "0303" "0000" "0100" "2000" "58000000" "26000000"
  # 1 x 1, 16 colours, 4 bits, 112 bytes at offset 38 + 88
  "0101" "1000" "0100" "0400" "70000000" "7e000000"
  # the first image: width 3, height 6, 32 bits, 48 bytes of bitmaps
  "28000000" "03000000" "06000000" "0100" "2000" "00000000" "30000000"
  "00000000" "00000000" "00000000" "00000000"
  # colour rows, bottom first: green at half, blue at none, red; three
  # see-through pixels; red, see-through, green at half
  "00ff0080" "ff000000" "0000ffff"
  "00000000" "00000000" "00000000"
  "0000ffff" "00000000" "00ff0080"
  # mask rows, bottom first, each padded to 4 bytes
  "40000000" "e0000000" "40000000"
  # the second image: width 1, height 2, 4 bits, 8 bytes of bitmaps
  "28000000" "01000000" "02000000" "0100" "0400" "00000000" "08000000"
  "00000000" "00000000" "00000000" "00000000"
  "00000000" "00008000" "00800000" "00808000"
  "80000000" "80008000" "80800000" "c0c0c000"
  "80808000" "0000ff00" "00ff0000" "00ffff00"
  "ff000000" "ff00ff00" "ffff0000" "ffffff00"
  # one white pixel in the high nibble, then an opaque mask bit
  "f0000000" "00000000")

file(READ ${OUTPUT} actual HEX)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "mkicon wrote\n  ${actual}\nexpected\n  ${expected}")
endif()
