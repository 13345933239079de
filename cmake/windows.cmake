# On Windows the host's functions come from pd.dll, through an import library
# made from our own list of them.  libgcc and libstdc++ go into the DLL, so it
# needs nothing but pd.dll and the system.
if(WIN32 AND MINGW)
  find_program(VELKOR_DLLTOOL NAMES ${CMAKE_DLLTOOL} dlltool)
  if(NOT VELKOR_DLLTOOL)
    message(FATAL_ERROR "dlltool not found: install binutils-mingw-w64-x86-64")
  endif()
  # dlltool names the library's symbols after the path it is given
  # (_head_<path>_libpd_dll_a), which would put the build folder into the
  # DLL: it is given the bare name, in the build folder.
  set(pd_implib ${CMAKE_BINARY_DIR}/libpd.dll.a)
  add_custom_command(OUTPUT ${pd_implib}
    COMMAND ${VELKOR_DLLTOOL} -d ${CMAKE_CURRENT_SOURCE_DIR}/cmake/pd.def -D pd.dll -l libpd.dll.a
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/pd.def
    COMMENT "Import library for pd.dll"
    VERBATIM)
  add_custom_target(velkor_pd_implib DEPENDS ${pd_implib})
  add_dependencies(velkor_module velkor_pd_implib)
  target_link_libraries(velkor_module PRIVATE ${pd_implib})
  # The same DLL from the same source: no link time in its headers, and, as
  # on the other targets, no symbol table in a release (Pd finds the
  # module's entry in its export table).
  target_link_options(velkor_module PRIVATE -static-libgcc -static-libstdc++
    LINKER:--no-insert-timestamp $<$<CONFIG:Release>:-s>)
endif()
