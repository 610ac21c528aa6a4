# The names of the DLL's module-definition file DEF without their aliases
# ("name = target" becomes "name"), written to OUT: an import library made
# from them imports every name from the DLL as the DLL exports it.
file(STRINGS ${DEF} _lines)
set(_out "")
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE " *=.*$" "" _line "${_line}")
  string(APPEND _out "${_line}\n")
endforeach()
file(WRITE ${OUT} "${_out}")
