# The file helper of scripts/render; a host tool, so not part of a cross build.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(velkor-wavtool tools/wavtool.cpp)
  target_link_libraries(velkor-wavtool PRIVATE velkor_flags)
endif()

# A deken package of the module as built here, written into the build folder:
#   cmake --build build --target deken
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(VELKOR_DEKEN_ARCH "Linux-amd64-32")
elseif(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VELKOR_DEKEN_ARCH "Windows-amd64-32")
else()
  set(VELKOR_DEKEN_ARCH "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}-32")
endif()
add_custom_target(deken
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/deken.sh ${CMAKE_BINARY_DIR}
          ${PROJECT_VERSION} ${VELKOR_DEKEN_ARCH}
          $<TARGET_FILE:velkor_module> ${VELKOR_PACKAGE_FILES}
  DEPENDS velkor_module
  COMMENT "Writing the deken package of velkor~ ${PROJECT_VERSION}"
  VERBATIM)

# On Windows the host's functions come from pd.dll, through an import library
# made from our own list of them.  libgcc and libstdc++ go into the DLL, so it
# needs nothing but pd.dll and the system.
if(WIN32 AND MINGW)
  find_program(VELKOR_DLLTOOL NAMES ${CMAKE_DLLTOOL} dlltool REQUIRED)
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
