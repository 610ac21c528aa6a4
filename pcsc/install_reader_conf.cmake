# Installs the example reader.conf.d entry, naming the driver where this
# install puts it: the prefix is known only when the install runs (cmake
# --install --prefix). Each install writes its own file, so that installs of
# one tree into different prefixes can run at once. Included by the install
# script, with ZT_PCSC_DRIVERS_DIR, ZT_PCSC_DOCDIR and ZT_READER_CONF_EXAMPLE set.
foreach(_var ZT_PCSC_DRIVERS_DIR ZT_PCSC_DOCDIR)
  if(NOT IS_ABSOLUTE "${${_var}}")
    set(${_var} "${CMAKE_INSTALL_PREFIX}/${${_var}}")
  endif()
endforeach()
set(ZT_PCSC_DRIVER_PATH ${ZT_PCSC_DRIVERS_DIR}/ifd-ztreader.bundle/Contents/Linux/libifd-ztreader.so)
set(_conf "${ZT_PCSC_DOCDIR}/examples/reader.conf.d/ztreader-serial.conf")
message(STATUS "Installing: $ENV{DESTDIR}${_conf}")
configure_file(${ZT_READER_CONF_EXAMPLE} "$ENV{DESTDIR}${_conf}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${_conf}")
