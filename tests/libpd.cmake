# velkor~ embedded through libpd, the host of plugins and apps.
#
# A build told where the libpds are (tests/libpd/setup.sh makes such a build)
# has the embedding apps: velkor~ linked in or loaded from the search path,
# each against a libpd of one Pd and against one built with PDINSTANCE and
# PDTHREADS, as plugin hosts build it.
set(VELKOR_LIBPD_LIBRARY "" CACHE FILEPATH "A static libpd (libpd.a) of one Pd, for the embedding tests")
set(VELKOR_LIBPD_INSTANCES_LIBRARY "" CACHE FILEPATH
  "A static libpd built with PDINSTANCE and PDTHREADS, for the embedding tests")
set(VELKOR_LIBPD_INCLUDE_DIR "" CACHE PATH "Folder that holds those libpds' z_libpd.h")
if(VELKOR_LIBPD_LIBRARY)
  find_package(Threads REQUIRED)
  set(velkor_libpd_variants "" ${VELKOR_LIBPD_LIBRARY})
  if(VELKOR_LIBPD_INSTANCES_LIBRARY)
    list(APPEND velkor_libpd_variants instances_ ${VELKOR_LIBPD_INSTANCES_LIBRARY})
  endif()
  while(velkor_libpd_variants)
    list(POP_FRONT velkor_libpd_variants variant library)
    foreach(kind static loader)
      set(app velkor_libpd_${variant}${kind})
      add_executable(${app} ${CMAKE_CURRENT_LIST_DIR}/libpd/host.cpp)
      target_include_directories(${app} PRIVATE ${VELKOR_LIBPD_INCLUDE_DIR})
      target_link_libraries(${app} PRIVATE velkor_flags velkor_test_signals ${library}
        Threads::Threads ${CMAKE_DL_LIBS} m)
      if(variant)
        # the app sees Pd's header as the library was built with it
        target_compile_definitions(${app} PRIVATE VELKOR_LIBPD_INSTANCES PDINSTANCE PDTHREADS)
      endif()
      if(kind STREQUAL static)
        # the app links velkor~ in and registers it itself
        target_sources(${app} PRIVATE $<TARGET_OBJECTS:velkor_binding>)
        target_link_libraries(${app} PRIVATE velkor_kernels)
        target_compile_definitions(${app} PRIVATE VELKOR_LIBPD_STATIC)
      else()
        # the module loaded at run time takes Pd's functions from the app
        set_target_properties(${app} PROPERTIES ENABLE_EXPORTS ON)
      endif()
    endforeach()
  endwhile()
  return()
endif()

# Any other build of this machine runs them: a fixture builds the libpds
# (cached with the other hosts) and the apps, then each app plays in its
# libpd.  The loading apps take the module users install.
if(CMAKE_CROSSCOMPILING OR VELKOR_SANITIZE OR WIN32)
  return()
endif()
set(libpd_build ${CMAKE_CURRENT_BINARY_DIR}/libpd-host)
# (libpd.setup is the libpd host's fixture, tests/hosts/libpd.cmake: this
# one sets that host up too, and links the apps against its libpds)
add_test(NAME libpd.apps.setup
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/libpd/setup.sh ${PROJECT_SOURCE_DIR} ${libpd_build}
          $<TARGET_FILE:velkor_module>)
# a first run fetches Pd's source and builds two libpds
set_tests_properties(libpd.apps.setup PROPERTIES FIXTURES_SETUP libpd LABELS host:libpd TIMEOUT 1800)
foreach(variant "" instances.)
  string(REPLACE "." "_" prefix "${variant}")
  add_test(NAME libpd.${variant}static
    COMMAND ${libpd_build}/tests/velkor_libpd_${prefix}static ${CMAKE_CURRENT_LIST_DIR}/libpd)
  add_test(NAME libpd.${variant}loader
    COMMAND ${libpd_build}/tests/velkor_libpd_${prefix}loader ${CMAKE_CURRENT_LIST_DIR}/libpd
            ${libpd_build}/modules)
  set_tests_properties(libpd.${variant}static libpd.${variant}loader PROPERTIES
    FIXTURES_REQUIRED libpd LABELS host:libpd TIMEOUT 120)
endforeach()
