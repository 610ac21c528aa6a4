# What `cmake --install` lays out, in install components that the packages
# take apart (scripts/package.sh):
#   runtime      the library (on Linux with the udev rule for the readers'
#                hidraw nodes)
#   development  the header, the .so link or import libraries and .def, the
#                CMake package with the imported target ztReader::ztReader, the
#                pkg-config file (both also under the lowercase name ztreader)
#   tools        ztreader and the simulator
#   notices      the licence and notice files (in the Windows tree at its top)
include(CMakePackageConfigHelpers)

# A tree for a system prefix (the Debian packages): the tools find the library
# in the system's directories and ztReader.pc names the prefix as it stands.
# Otherwise the installed tree can move: the tools look beside them and
# ztReader.pc finds the prefix from its own place.
option(ZT_SYSTEM_INSTALL "Install for a fixed system prefix: no RUNPATH in the tools, plain paths in ztReader.pc" OFF)

set(ZT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ztReader)

install(FILES ${CMAKE_SOURCE_DIR}/include/ztReader.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(TARGETS ztReader EXPORT ztReaderTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(EXPORT ztReaderTargets NAMESPACE ztReader:: DESTINATION ${ZT_CMAKE_PACKAGE_DIR} COMPONENT development)

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/install/ztReaderConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/install/ztReaderConfig.cmake
                              INSTALL_DESTINATION ${ZT_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/ztReaderConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/ztReaderConfig.cmake ${CMAKE_BINARY_DIR}/install/ztReaderConfigVersion.cmake
        DESTINATION ${ZT_CMAKE_PACKAGE_DIR} COMPONENT development)
# The same package under the lowercase name: find_package(ztreader).
install(FILES ${CMAKE_SOURCE_DIR}/cmake/install/ztreaderConfig.cmake DESTINATION ${ZT_CMAKE_PACKAGE_DIR}
        COMPONENT development)
install(FILES ${CMAKE_BINARY_DIR}/install/ztReaderConfigVersion.cmake DESTINATION ${ZT_CMAKE_PACKAGE_DIR}
        RENAME ztreaderConfigVersion.cmake COMPONENT development)

if(ZT_SYSTEM_INSTALL)
  set(ZT_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH _pc_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  set(ZT_PC_PREFIX "\${pcfiledir}/${_pc_up}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/install/ztReader.pc.in ${CMAKE_BINARY_DIR}/install/ztReader.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/ztReader.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
install(FILES ${CMAKE_BINARY_DIR}/install/ztReader.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        RENAME ztreader.pc COMPONENT development)

foreach(_tool ztreader ztsim)
  if(TARGET ${_tool})
    if(NOT ZT_SYSTEM_INSTALL)
      set_target_properties(${_tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
    if(WIN32 AND ZT_LINKER_PDB)
      # ztreader.exe.pdb: ztreader.pdb and ztReader.pdb would be one file on
      # Windows' case-blind file systems.
      target_link_options(${_tool} PRIVATE "LINKER:--pdb=$<TARGET_FILE:${_tool}>.pdb")
    endif()
    install(TARGETS ${_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

# The licence of the project and the notices, with the font tables' own.
if(WIN32)
  set(_notice_dir .)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/install/README.txt.in ${CMAKE_BINARY_DIR}/install/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/install/README.txt DESTINATION . COMPONENT notices)
else()
  set(_notice_dir ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/NOTICE DESTINATION ${_notice_dir} COMPONENT notices)
install(FILES ${CMAKE_SOURCE_DIR}/src/display/fonts/NOTICE DESTINATION ${_notice_dir} RENAME NOTICE.fonts
        COMPONENT notices)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/OFL-1.1.txt DESTINATION ${_notice_dir} RENAME LICENSE.fonts
        COMPONENT notices)

if(WIN32)
  # Visual Studio and lld-link link against ztReader.lib, an import library in
  # their own short-import form, made from the DLL's export names (the DLL
  # resolves its aliases itself).
  find_program(ZT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16
               DOC "llvm-dlltool, which makes the MSVC import library ztReader.lib")
  set(_def ${CMAKE_BINARY_DIR}/ztReader.def)
  install(FILES ${_def} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  if(ZT_LLVM_DLLTOOL)
    set(_import_def ${CMAKE_BINARY_DIR}/install/ztReader.import.def)
    set(_msvc_import ${CMAKE_BINARY_DIR}/install/ztReader.lib)
    add_custom_command(OUTPUT ${_msvc_import}
      COMMAND ${CMAKE_COMMAND} -DDEF=${_def} -DOUT=${_import_def} -P ${CMAKE_SOURCE_DIR}/cmake/install/import_def.cmake
      COMMAND ${ZT_LLVM_DLLTOOL} -m i386:x86-64 -D ztReader.dll -d ztReader.import.def -l ztReader.lib
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/install
      DEPENDS ${_def} ${CMAKE_SOURCE_DIR}/cmake/install/import_def.cmake
      COMMENT "MSVC import library ztReader.lib")
    add_custom_target(ztReader_msvc_import ALL DEPENDS ${_msvc_import})
    install(FILES ${_msvc_import} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  else()
    message(WARNING "llvm-dlltool not found (Debian package llvm-14): the tree gets no ztReader.lib")
  endif()
elseif(TARGET udev_rules)
  # The rule names every reader of the USB device table.
  set(_rules ${CMAKE_BINARY_DIR}/install/60-ztreader.rules)
  add_custom_command(OUTPUT ${_rules} COMMAND udev_rules > ${_rules} DEPENDS udev_rules
                     COMMENT "udev rule for the readers' hidraw nodes")
  add_custom_target(ztReader_udev_rules ALL DEPENDS ${_rules})
  install(FILES ${_rules} DESTINATION lib/udev/rules.d COMPONENT runtime)
endif()

if(ZT_BUILD_TESTS)
  add_test(NAME install_stays_in_prefix
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSCRATCH=${CMAKE_BINARY_DIR}/install-prefix-check
            -P ${CMAKE_SOURCE_DIR}/cmake/check_install_prefix.cmake)
endif()
