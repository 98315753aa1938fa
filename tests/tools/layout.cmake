# Checks mkicon's file layout against bytes worked out by hand from
# layout.txt: header fields, palette order, bottom-up rows, the left pixel in
# the high nibble, and a mask bit that is set only for see-through pixels
# (the opaque black pixel in the bottom row must stay 0 in the mask).
include(${CMAKE_CURRENT_LIST_DIR}/run_mkicon.cmake)

string(REPEAT "00" 16 blankXorRow)
string(REPEAT "${blankXorRow}" 29 blankXorRows)
string(REPEAT "ff" 116 blankMaskRows)
string(REPEAT "bb" 16 yellowRow)
string(REPEAT "00" 15 fifteenZeros)
string(CONCAT expected
  # ICONDIR: reserved, type 1, one image
  "000001000100"
  # ICONDIRENTRY: 32 x 32, 16 colours, reserved, 1 plane, 4 bits,
  # 744 bytes of image at offset 22
  "2020" "1000" "0100" "0400" "e8020000" "16000000"
  # BITMAPINFOHEADER: size 40, width 32, height 64 (colour + mask),
  # 1 plane, 4 bits, BI_RGB, 640 bytes of bitmaps, the rest 0
  "28000000" "20000000" "40000000" "0100" "0400" "00000000" "80020000"
  "00000000" "00000000" "00000000" "00000000"
  # palette, blue green red reserved
  "00000000" "00008000" "00800000" "00808000"
  "80000000" "80008000" "80800000" "c0c0c000"
  "80808000" "0000ff00" "00ff0000" "00ffff00"
  "ff000000" "ff00ff00" "ffff0000" "ffffff00"
  # colour rows, bottom first: row 32 (black in column 9 is index 0, blue
  # in column 32 the low nibble), rows 31-3 see-through, row 2 all
  # yellow, row 1 white and red
  "${fifteenZeros}0c" "${blankXorRows}" "${yellowRow}" "f9${fifteenZeros}"
  # mask rows, bottom first: row 32 opaque at columns 9 and 32, rows 31-3
  # see-through, row 2 opaque, row 1 opaque at columns 1 and 2
  "ff7ffffe" "${blankMaskRows}" "00000000" "3fffffff")

file(READ ${OUTPUT} actual HEX)
if(NOT actual STREQUAL expected)
  string(LENGTH "${actual}" actualDigits)
  string(LENGTH "${expected}" expectedDigits)
  math(EXPR bytes "${actualDigits} / 2")
  math(EXPR last "${expectedDigits} / 2 - 1")
  foreach(at RANGE ${last})
    math(EXPR digit "${at} * 2")
    string(SUBSTRING "${actual}" ${digit} 2 got)
    string(SUBSTRING "${expected}" ${digit} 2 want)
    if(NOT got STREQUAL want)
      set(offset ${at})
      break()
    endif()
  endforeach()
  message(FATAL_ERROR "mkicon wrote ${bytes} bytes, expected 766; the first "
                      "difference is at byte ${offset}: ${got}, expected ${want}")
endif()
