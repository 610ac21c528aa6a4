# Checks that the public header agrees with the library: its version macros
# with the project version, and its result-code macros with the table of
# result codes (src/common/result_codes.h), name for name and value for
# value, which the table of error texts must list in full as well.
#
# Included by the top-level CMakeLists.txt (configure fails on a mismatch,
# and a change of any of the files configures again), or run as a script:
#   cmake -DHEADER=... -DCODES=... -DTEXTS=... -DVERSION=1.2.3 -P header_check.cmake
cmake_minimum_required(VERSION 3.20)

# ErrInvalidHandle -> ZT_ERR_INVALID_HANDLE, ResultOk -> ZT_RESULT_OK.
function(zt_code_macro_name name out)
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" _snake "${name}")
  string(TOUPPER "ZT_${_snake}" _macro)
  set(${out} ${_macro} PARENT_SCOPE)
endfunction()

# Appends to the variable named `out` a line for each item of the list named
# `wanted` that the list named `have` lacks, and for each item of `have` that
# `wanted` lacks; "<item>" in the two texts stands for the item.
function(zt_list_mismatch wanted have lack_text extra_text out)
  set(_lines "${${out}}")
  foreach(_item IN LISTS ${wanted})
    if(NOT _item IN_LIST ${have})
      string(REPLACE "<item>" "${_item}" _line "${lack_text}")
      string(APPEND _lines "\n  ${_line}")
    endif()
  endforeach()
  foreach(_item IN LISTS ${have})
    if(NOT _item IN_LIST ${wanted})
      string(REPLACE "<item>" "${_item}" _line "${extra_text}")
      string(APPEND _lines "\n  ${_line}")
    endif()
  endforeach()
  set(${out} "${_lines}" PARENT_SCOPE)
endfunction()

function(zt_check_header header codes texts version)
  file(READ ${header} _header)
  file(READ ${codes} _codes)
  file(READ ${texts} _texts)
  set(_problems "")

  string(REGEX MATCHALL "#define ZTREADER_VERSION_(MAJOR|MINOR|PATCH) [0-9]+" _parts "${_header}")
  set(_numbers "")
  foreach(_part IN LISTS _parts)
    string(REGEX REPLACE ".* " "" _number "${_part}")
    list(APPEND _numbers ${_number})
  endforeach()
  list(JOIN _numbers "." _from_numbers)
  string(REGEX MATCH "#define ZTREADER_VERSION_STRING \"([^\"]*)\"" _ "${_header}")
  set(_from_string "${CMAKE_MATCH_1}")
  if(NOT _from_numbers STREQUAL version OR NOT _from_string STREQUAL version)
    string(APPEND _problems "\n  version macros give ${_from_numbers} and \"${_from_string}\", the project is ${version}")
  endif()

  # What the table defines, as MACRO=value.
  string(REGEX MATCHALL "inline constexpr int32_t [A-Za-z0-9]+ = -?[0-9]+" _definitions "${_codes}")
  set(_expected "")
  set(_names "")
  foreach(_definition IN LISTS _definitions)
    string(REGEX MATCH "int32_t ([A-Za-z0-9]+) = (-?[0-9]+)" _ "${_definition}")
    zt_code_macro_name(${CMAKE_MATCH_1} _macro)
    list(APPEND _expected "${_macro}=${CMAKE_MATCH_2}")
    list(APPEND _names ${CMAKE_MATCH_1})
  endforeach()
  if(NOT _expected)
    string(APPEND _problems "\n  no result codes found in ${codes}")
  endif()

  # What the header defines.
  string(REGEX MATCHALL "#define ZT_(RESULT_OK|ERR_[A-Z0-9_]+) \\(?-?[0-9]+\\)?" _macros "${_header}")
  set(_found "")
  foreach(_macro IN LISTS _macros)
    string(REGEX MATCH "#define ([A-Z0-9_]+) \\(?(-?[0-9]+)\\)?" _ "${_macro}")
    list(APPEND _found "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
  endforeach()
  zt_list_mismatch(_expected _found "the header lacks <item>"
                   "the header has <item>, which the result-code table does not" _problems)

  # Every code has its text.
  string(REGEX MATCHALL "\n    {(ResultOk|Err[A-Za-z0-9]+), " _entries "${_texts}")
  set(_with_text "")
  foreach(_entry IN LISTS _entries)
    string(REGEX MATCH "{([A-Za-z0-9]+)," _ "${_entry}")
    list(APPEND _with_text ${CMAKE_MATCH_1})
  endforeach()
  zt_list_mismatch(_names _with_text "<item> has no error text in ${texts}"
                   "the error texts name <item>, which the result-code table does not" _problems)

  if(_problems)
    message(FATAL_ERROR "${header} disagrees with the library:${_problems}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  zt_check_header(${HEADER} ${CODES} ${TEXTS} ${VERSION})
else()
  set(_zt_header_check_files ${CMAKE_SOURCE_DIR}/include/ztReader.h ${CMAKE_SOURCE_DIR}/src/common/result_codes.h
      ${CMAKE_SOURCE_DIR}/src/common/error_text.cpp)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zt_header_check_files})
  zt_check_header(${_zt_header_check_files} ${PROJECT_VERSION})
endif()
