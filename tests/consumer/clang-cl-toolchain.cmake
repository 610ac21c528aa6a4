# clang-cl and lld-link as the MSVC tools, for building a program against the
# Windows package on Linux. mingw-w64's headers and import libraries stand in
# for the Windows SDK and the C runtime (msvcrt.dll); ZT_MSVC_STARTUP names an
# object with the program's entry (msvc_startup.c built with the same flags),
# which the MSVC runtime's static part would give.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
find_program(CMAKE_C_COMPILER NAMES clang-cl clang-cl-14 REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib llvm-lib-14 REQUIRED)
set(ZT_MINGW_ROOT /usr/x86_64-w64-mingw32)
# No security cookie and no default runtime libraries: both live in the
# MSVC runtime's static part.
set(CMAKE_C_FLAGS_INIT "--target=x86_64-pc-windows-msvc /Zl /GS- -D__USE_MINGW_ANSI_STDIO=0 -imsvc ${ZT_MINGW_ROOT}/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/manifest:no")
# A cache entry, which the platform's default list of SDK libraries does not replace.
set(CMAKE_C_STANDARD_LIBRARIES "\"${ZT_MSVC_STARTUP}\" ${ZT_MINGW_ROOT}/lib/libmsvcrt.a ${ZT_MINGW_ROOT}/lib/libkernel32.a"
    CACHE STRING "Libraries linked into every C program")
# The compiler checks compile only: a program needs the entry object.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
