# find_package(ztreader): the CMake package ztReader under the lowercase name
# of the Debian packages, the man pages and the Python module.
include("${CMAKE_CURRENT_LIST_DIR}/ztReaderConfig.cmake")
