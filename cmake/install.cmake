# What `cmake --install` lays out: the header; the library (on Windows with its
# import libraries and module-definition file); the CMake package with the
# imported target ztReader::ztReader and the pkg-config file; the tools; the
# licence notes; on Linux the udev rule for the readers' hidraw nodes.
include(CMakePackageConfigHelpers)

set(ZT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ztReader)

install(FILES ${CMAKE_SOURCE_DIR}/include/ztReader.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ztReader EXPORT ztReaderTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT ztReaderTargets NAMESPACE ztReader:: DESTINATION ${ZT_CMAKE_PACKAGE_DIR})

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/install/ztReaderConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/install/ztReaderConfig.cmake
                              INSTALL_DESTINATION ${ZT_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/ztReaderConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/ztReaderConfig.cmake ${CMAKE_BINARY_DIR}/install/ztReaderConfigVersion.cmake
        DESTINATION ${ZT_CMAKE_PACKAGE_DIR})

# The .pc file finds the prefix from its own place, so the tree can move.
file(RELATIVE_PATH ZT_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/install/ztReader.pc.in ${CMAKE_BINARY_DIR}/install/ztReader.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/ztReader.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${CMAKE_SOURCE_DIR}/src/display/fonts/NOTICE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME NOTICE.fonts)

# The tools find the library beside them in the installed tree.
foreach(_tool ztreader ztsim)
  if(TARGET ${_tool})
    set_target_properties(${_tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(WIN32)
  # Visual Studio links against an import library made from the same
  # module-definition file as the DLL itself.
  set(_def ${CMAKE_BINARY_DIR}/ztReader.def)
  set(_msvc_import ${CMAKE_BINARY_DIR}/ztReader.lib)
  add_custom_command(OUTPUT ${_msvc_import}
    COMMAND ${CMAKE_DLLTOOL} --input-def ${_def} --dllname ztReader.dll --machine i386:x86-64
            --output-lib ${_msvc_import}
    DEPENDS ${_def} COMMENT "MSVC import library ztReader.lib")
  add_custom_target(ztReader_msvc_import ALL DEPENDS ${_msvc_import})
  install(FILES ${_def} ${_msvc_import} DESTINATION ${CMAKE_INSTALL_LIBDIR})
elseif(TARGET udev_rules)
  # The rule names every reader of the USB device table.
  set(_rules ${CMAKE_BINARY_DIR}/install/60-ztreader.rules)
  add_custom_command(OUTPUT ${_rules} COMMAND udev_rules > ${_rules} DEPENDS udev_rules
                     COMMENT "udev rule for the readers' hidraw nodes")
  add_custom_target(ztReader_udev_rules ALL DEPENDS ${_rules})
  install(FILES ${_rules} DESTINATION lib/udev/rules.d)
endif()
