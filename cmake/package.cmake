# Sound files, through libsndfile, for the file helper below and for the tests.
find_path(VELKOR_SNDFILE_INCLUDE_DIR sndfile.h)
find_library(VELKOR_SNDFILE_LIBRARY sndfile)
if(VELKOR_SNDFILE_INCLUDE_DIR AND VELKOR_SNDFILE_LIBRARY AND (NOT CMAKE_CROSSCOMPILING OR VELKOR_TESTS))
  add_library(velkor_soundfile STATIC tools/soundfile.cpp)
  target_include_directories(velkor_soundfile PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)
  target_include_directories(velkor_soundfile PRIVATE ${VELKOR_SNDFILE_INCLUDE_DIR})
  target_link_libraries(velkor_soundfile PRIVATE velkor_flags PUBLIC ${VELKOR_SNDFILE_LIBRARY})
elseif(VELKOR_TESTS)
  message(FATAL_ERROR "libsndfile not found: the tests need it (install libsndfile1-dev)")
endif()
# The file helper of scripts/render; a host tool, so not part of a cross build.
if(TARGET velkor_soundfile AND NOT CMAKE_CROSSCOMPILING)
  add_executable(velkor-wavtool tools/wavtool.cpp)
  target_link_libraries(velkor-wavtool PRIVATE velkor_soundfile velkor_flags)
elseif(NOT CMAKE_CROSSCOMPILING)
  message(STATUS "libsndfile not found: velkor-wavtool (scripts/render) is left out (install libsndfile1-dev)")
endif()

# A deken package of the module as built here, written into the build folder:
#   cmake --build build --target deken
# deken's names: OS-CPU-floatsize, with its own spelling of the CPUs
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" velkor_cpu)
if(velkor_cpu MATCHES "^(x86_64|amd64)$")
  set(velkor_cpu amd64)
elseif(velkor_cpu MATCHES "^(aarch64|arm64)$")
  set(velkor_cpu arm64)
elseif(velkor_cpu MATCHES "^i.86$")
  set(velkor_cpu i386)
elseif(velkor_cpu MATCHES "^armv7")
  set(velkor_cpu armv7)
endif()
set(VELKOR_DEKEN_ARCH "${CMAKE_SYSTEM_NAME}-${velkor_cpu}-32")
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
