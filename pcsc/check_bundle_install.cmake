# Installs the pcsc component of a build tree into a scratch folder and
# checks the bundle: the driver and an Info.plist naming every reader.
#   cmake -DBUILD=DIR -DDRIVERS_DIR=DIR -DSCRATCH=DIR -P check_bundle_install.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH}
                        ${CMAKE_COMMAND} --install ${BUILD} --component pcsc
                RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "installing the pcsc component failed")
endif()
set(_contents ${SCRATCH}${DRIVERS_DIR}/ifd-ztreader.bundle/Contents)
foreach(_file Info.plist Linux/libifd-ztreader.so)
  if(NOT EXISTS ${_contents}/${_file})
    message(FATAL_ERROR "the bundle lacks Contents/${_file}")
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
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "the bundle installs with its Info.plist")
