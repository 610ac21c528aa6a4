# Turns the font table into a C++ source defining zt::display::kLcdFontTable.
# Run as: cmake -DINPUT=<bin> -DOUTPUT=<cpp> -DEXPECTED_SIZE=<n> -P embed_fonts.cmake
file(SIZE "${INPUT}" _size)
if(NOT _size EQUAL EXPECTED_SIZE)
  message(FATAL_ERROR "${INPUT} is ${_size} bytes, expected ${EXPECTED_SIZE}")
endif()
file(READ "${INPUT}" _hex HEX)
# 32 bytes a line keeps the generated file readable (CMake regexes have no {n}).
string(REPEAT "." 64 _line)
string(REGEX REPLACE "(${_line})" "\\1\n" _hex "${_hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} at build time; do not edit.\n"
  "#include \"display/font_tables.h\"\n\n"
  "namespace zt::display {\n"
  "extern const uint8_t kLcdFontTable[kLcdFontTableBytes] = {\n${_bytes}};\n"
  "}  // namespace zt::display\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
