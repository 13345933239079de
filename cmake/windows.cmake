# On Windows the host's functions come from pd.dll, through an import library
# made from our own list of them.  libgcc and libstdc++ go into the DLL, so it
# needs nothing but pd.dll and the system.
if(WIN32 AND MINGW)
  find_program(VELKOR_DLLTOOL NAMES ${CMAKE_DLLTOOL} dlltool)
  if(NOT VELKOR_DLLTOOL)
    message(FATAL_ERROR "dlltool not found: install binutils-mingw-w64-x86-64")
  endif()
  set(pd_implib ${CMAKE_BINARY_DIR}/libpd.dll.a)
  add_custom_command(OUTPUT ${pd_implib}
    COMMAND ${VELKOR_DLLTOOL} -d ${CMAKE_CURRENT_SOURCE_DIR}/cmake/pd.def -D pd.dll -l ${pd_implib}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/pd.def
    COMMENT "Import library for pd.dll"
    VERBATIM)
  add_custom_target(velkor_pd_implib DEPENDS ${pd_implib})
  add_dependencies(velkor_module velkor_pd_implib)
  target_link_libraries(velkor_module PRIVATE ${pd_implib})
  target_link_options(velkor_module PRIVATE -static-libgcc -static-libstdc++)
endif()
