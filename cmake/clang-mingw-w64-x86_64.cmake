# Cross build for Windows x64 with clang and lld over Debian's mingw-w64 (its
# headers, libraries and the libstdc++ of its posix thread model), with
# CodeView debug information in PDB files, which Visual Studio's debugger
# reads: lld writes NAME.pdb beside each DLL and NAME.exe.pdb beside each of
# the tools (cmake/install.cmake).
#   cmake -S . -B build/x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-mingw-w64-x86_64.cmake
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

file(GLOB _zt_mingw_gcc LIST_DIRECTORIES true /usr/lib/gcc/${ZT_MINGW_TRIPLE}/*-posix)
list(GET _zt_mingw_gcc 0 _zt_mingw_gcc)
find_program(ZT_CLANG NAMES clang-14 clang REQUIRED)
find_program(ZT_CLANGXX NAMES clang++-14 clang++ REQUIRED)
# By its path: Debian's lld-14 has no unversioned ld.lld (the package lld has).
find_program(ZT_LLD NAMES ld.lld-14 ld.lld REQUIRED)
set(CMAKE_C_COMPILER ${ZT_CLANG})
set(CMAKE_CXX_COMPILER ${ZT_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${ZT_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ZT_MINGW_TRIPLE})
set(CMAKE_SYSROOT /usr/${ZT_MINGW_TRIPLE})
# mingw-w64's libstdc++ keeps its thread-local variables in gcc's emulated TLS.
set(CMAKE_C_FLAGS_INIT "-gcodeview -femulated-tls")
set(CMAKE_CXX_FLAGS_INIT
    "-gcodeview -femulated-tls -isystem ${_zt_mingw_gcc}/include/c++ -isystem ${_zt_mingw_gcc}/include/c++/${ZT_MINGW_TRIPLE}")
# Each binary names its PDB file without the build's path.
set(_zt_link "--ld-path=${ZT_LLD} -Wl,--pdb= -Wl,-Xlink=/pdbaltpath:%_PDB% -L${_zt_mingw_gcc}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${_zt_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static ${_zt_link}")
# gcc's posix thread model links winpthread by itself; clang is told, after
# every object and archive.
foreach(_zt_lang C CXX)
  set(CMAKE_${_zt_lang}_STANDARD_LIBRARIES "-lpthread -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32"
      CACHE STRING "Libraries linked into every program and DLL")
endforeach()
# lld's MinGW driver knows --whole-archive but not --push-state.
set(_CMAKE_LINKER_PUSHPOP_STATE_SUPPORTED FALSE CACHE INTERNAL "linker supports push/pop state")
set(ZT_LINKER_PDB ON)
