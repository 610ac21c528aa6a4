# Installs every component of a build tree for the prefix /zt-prefix into a
# scratch folder (DESTDIR), so that a file with an absolute destination lands
# beside the prefix instead of in the system, and fails on any such file: an
# install into a prefix stays in the prefix.
#   cmake -DBUILD=DIR -DSCRATCH=DIR -P check_install_prefix.cmake
set(_prefix /zt-prefix)
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH} ${CMAKE_COMMAND} --install ${BUILD} --prefix ${_prefix}
                RESULT_VARIABLE _result OUTPUT_QUIET)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "the install failed")
endif()
file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(LENGTH _files _count)
set(_outside ${_files})
list(FILTER _outside EXCLUDE REGEX "^zt-prefix/")
file(REMOVE_RECURSE ${SCRATCH})
if(_count EQUAL 0)
  message(FATAL_ERROR "the install wrote nothing")
endif()
if(_outside)
  list(JOIN _outside "\n  /" _outside)
  message(FATAL_ERROR "the install writes outside its prefix:\n  /${_outside}")
endif()
message(STATUS "all ${_count} installed files are in the prefix")
