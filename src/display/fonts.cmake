# Embeds the LCD font table (src/display/fonts/lcd_fonts.bin) into ztcore as a
# constant array. Plain C++ source keeps it independent of the object format, so the
# ELF and the mingw-w64 PE builds share one path.
set(ZT_LCD_FONT_BIN ${CMAKE_CURRENT_LIST_DIR}/fonts/lcd_fonts.bin)
set(ZT_LCD_FONT_CPP ${CMAKE_BINARY_DIR}/generated/lcd_fonts_data.cpp)
set(ZT_LCD_FONT_BYTES 265792)

add_custom_command(
  OUTPUT ${ZT_LCD_FONT_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${ZT_LCD_FONT_BIN} -DOUTPUT=${ZT_LCD_FONT_CPP}
          -DEXPECTED_SIZE=${ZT_LCD_FONT_BYTES} -P ${CMAKE_CURRENT_LIST_DIR}/embed_fonts.cmake
  DEPENDS ${ZT_LCD_FONT_BIN} ${CMAKE_CURRENT_LIST_DIR}/embed_fonts.cmake
  COMMENT "Embedding LCD fonts"
  VERBATIM)
target_sources(ztcore PRIVATE ${ZT_LCD_FONT_CPP})
