# Installs the pcsc component of a build tree into a scratch folder, for the
# prefix /zt-prefix, and checks the bundle: the driver and an Info.plist naming
# every reader, in ZT_PCSC_DRIVERS_DIR (a relative one under the prefix), and
# the example reader.conf.d entry naming that driver.
#   cmake -DBUILD=DIR -DDRIVERS_DIR=DIR -DSCRATCH=DIR -P check_bundle_install.cmake
set(_prefix /zt-prefix)
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH}
                        ${CMAKE_COMMAND} --install ${BUILD} --component pcsc --prefix ${_prefix}
                RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "installing the pcsc component failed")
endif()
if(IS_ABSOLUTE "${DRIVERS_DIR}")
  set(_drivers ${DRIVERS_DIR})
else()
  set(_drivers ${_prefix}/${DRIVERS_DIR})
endif()
set(_contents ${SCRATCH}${_drivers}/ifd-ztreader.bundle/Contents)
foreach(_file Info.plist Linux/libifd-ztreader.so)
  if(NOT EXISTS ${_contents}/${_file})
    message(FATAL_ERROR "the bundle lacks Contents/${_file} (looked in ${_contents})")
  endif()
endforeach()
file(READ ${_contents}/Info.plist _plist)
foreach(_needed "<string>libifd-ztreader.so</string>" "<key>ifdVendorID</key>" "<string>0x10C4</string>"
                "<string>0x82CD</string>" "<string>0x0483</string>" "<string>0x5A54</string>")
  string(FIND "${_plist}" "${_needed}" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "Info.plist lacks ${_needed}")
  endif()
endforeach()
file(GLOB_RECURSE _examples ${SCRATCH}/ztreader-serial.conf)
if(NOT _examples)
  message(FATAL_ERROR "the reader.conf.d example is not installed")
endif()
file(STRINGS ${_examples} _libpath REGEX "^LIBPATH")
if(NOT _libpath MATCHES "^LIBPATH +${_drivers}/ifd-ztreader.bundle/Contents/Linux/libifd-ztreader.so$")
  message(FATAL_ERROR "the reader.conf.d example names another driver: ${_libpath}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "the bundle installs with its Info.plist into ${_drivers}")
