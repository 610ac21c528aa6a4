# Writes the C header of result-code names and English descriptions that
# ztreader and the examples print beside the library's GBK texts: the name of
# each ZT_RESULT_OK / ZT_ERR_* macro of the public header and the comment on
# its line. Every code of the library's table (src/common/result_codes.h)
# must have its macro with a comment, or the build stops here.
#   cmake -DHEADER=include/ztReader.h -DCODES=src/common/result_codes.h -DOUTPUT=result_names.h -P result_names.cmake
cmake_minimum_required(VERSION 3.20)

file(STRINGS ${HEADER} _lines REGEX "^#define ZT_(RESULT_OK|ERR_[A-Z0-9_]+) ")
set(_entries "")
set(_described "")
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES "^#define (ZT_[A-Z0-9_]+) \\(?(-?[0-9]+)\\)? +/\\* (.*[^ ]) +\\*/$")
    message(FATAL_ERROR "${HEADER}: the result code of this line has no one-line comment:\n  ${_line}")
  endif()
  set(_name ${CMAKE_MATCH_1})
  set(_code ${CMAKE_MATCH_2})
  string(REPLACE "\\" "\\\\" _description "${CMAKE_MATCH_3}")
  string(REPLACE "\"" "\\\"" _description "${_description}")
  string(APPEND _entries "        {${_code}, \"${_name}\", \"${_description}\"},\n")
  list(APPEND _described ${_code})
endforeach()

file(STRINGS ${CODES} _definitions REGEX "inline constexpr int32_t [A-Za-z0-9]+ = -?[0-9]+;")
set(_missing "")
foreach(_definition IN LISTS _definitions)
  string(REGEX MATCH "int32_t ([A-Za-z0-9]+) = (-?[0-9]+)" _ "${_definition}")
  if(NOT CMAKE_MATCH_2 IN_LIST _described)
    string(APPEND _missing "\n  ${CMAKE_MATCH_1} (${CMAKE_MATCH_2})")
  endif()
endforeach()
if(NOT _definitions)
  message(FATAL_ERROR "no result codes found in ${CODES}")
endif()
if(_missing)
  message(FATAL_ERROR "${HEADER} has no ZT_ macro with a description for these result codes:${_missing}")
endif()

set(_text "/* Made from the result-code macros of ztReader.h at build time; do not edit. */
#ifndef RESULT_NAMES_H
#define RESULT_NAMES_H

#include <stddef.h>
#include <stdint.h>

struct result_name {
    int32_t code;
    const char* name;        /* the header's macro: ZT_ERR_INVALID_HANDLE, ... */
    const char* description; /* its English description */
};

/* The name and description of a result code, or a null pointer for a code
 * the header does not name (a DP reader's own status, a count). */
static inline const struct result_name* result_name_of(int32_t code) {
    static const struct result_name names[] = {
${_entries}    };
    size_t i;
    for (i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (names[i].code == code) return &names[i];
    return NULL;
}

#endif
")
file(WRITE ${OUTPUT} "${_text}")
