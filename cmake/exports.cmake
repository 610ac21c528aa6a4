# The export list (src/api/exports.list) drives what either library exports:
# on Windows a module-definition file is made from it; on ELF a version
# script keeps only its names global. Tests compare both libraries' export
# tables with it.
include(${CMAKE_CURRENT_LIST_DIR}/export_list.cmake)

function(zt_apply_export_list target list_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  zt_read_export_list(${list_file} _names _pairs)
  if(WIN32)
    set(_def "LIBRARY ztReader.dll\nEXPORTS\n")
    foreach(_pair IN LISTS _pairs)
      string(REPLACE "=" ";" _parts "${_pair}")
      list(GET _parts 0 _name)
      list(GET _parts 1 _target)
      if(_target STREQUAL "")
        string(APPEND _def "    ${_name}\n")
      else()
        string(APPEND _def "    ${_name} = ${_target}\n")
      endif()
    endforeach()
    set(_def_file ${CMAKE_BINARY_DIR}/ztReader.def)
    # Rewritten only when the list changed, so a reconfigure does not relink.
    file(CONFIGURE OUTPUT ${_def_file} CONTENT "${_def}" @ONLY)
    target_sources(${target} PRIVATE ${_def_file})
    # ztReader.dll beside libztReader.dll.a, its import library.
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ztReader
                          IMPORT_PREFIX lib IMPORT_SUFFIX .dll.a
                          ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  else()
    set(_script "{\n  global:\n")
    foreach(_name IN LISTS _names)
      string(APPEND _script "    ${_name};\n")
    endforeach()
    string(APPEND _script "  local: *;\n};\n")
    set(_map ${CMAKE_BINARY_DIR}/ztReader.map)
    file(CONFIGURE OUTPUT ${_map} CONTENT "${_script}" @ONLY)
    target_link_options(${target} PRIVATE -Wl,--version-script=${_map} -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
  endif()
endfunction()

# Programs that link the core archive directly (the tests) call exports by
# their alias names too. ELF gets the aliases from the sources; on Windows
# they exist only in the DLL's module-definition file, so the linker defines
# each alias at its target's address here, as the DLL does.
function(zt_link_export_aliases target list_file)
  if(NOT WIN32)
    return()
  endif()
  zt_read_export_list(${list_file} _names _pairs)
  foreach(_pair IN LISTS _pairs)
    string(REPLACE "=" ";" _parts "${_pair}")
    list(GET _parts 0 _name)
    list(GET _parts 1 _target)
    if(NOT _target STREQUAL "")
      target_link_options(${target} PRIVATE "LINKER:--defsym,${_name}=${_target}")
    endif()
  endforeach()
endfunction()
