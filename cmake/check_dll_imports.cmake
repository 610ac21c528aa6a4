# Fails when the DLL imports anything but Windows system DLLs, e.g. the
# mingw runtime (libgcc_s_seh-1.dll, libstdc++-6.dll, libwinpthread-1.dll)
# that an application would not have beside it.
#   cmake -DLIBRARY=<dll> -DTOOL=<objdump> -P check_dll_imports.cmake
cmake_minimum_required(VERSION 3.20)
set(_system_dlls
  kernel32 user32 advapi32 gdi32 shell32 ole32 oleaut32 shlwapi version ntdll
  msvcrt ucrtbase hid setupapi cfgmgr32 winmm ws2_32 bcrypt crypt32 secur32)

execute_process(COMMAND ${TOOL} -p ${LIBRARY} OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "check_dll_imports: ${TOOL} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" _entries "${_out}")
set(_imports)
set(_foreign)
foreach(_entry IN LISTS _entries)
  string(REGEX REPLACE "^DLL Name: " "" _dll "${_entry}")
  string(STRIP "${_dll}" _dll)
  list(APPEND _imports ${_dll})
  string(TOLOWER "${_dll}" _lower)
  string(REGEX REPLACE "\\.dll$" "" _base "${_lower}")
  if(NOT _base IN_LIST _system_dlls AND NOT _base MATCHES "^api-ms-win-")
    list(APPEND _foreign ${_dll})
  endif()
endforeach()
list(JOIN _imports ", " _text)
if(NOT _imports)
  message(FATAL_ERROR "${LIBRARY}: no import table found")
endif()
if(_foreign)
  message(FATAL_ERROR "${LIBRARY} imports non-system DLLs: ${_foreign} (all imports: ${_text})")
endif()
message(STATUS "${LIBRARY} imports system DLLs only: ${_text}")
