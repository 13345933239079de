# velkor~ embedded through libpd: only in a build told where a libpd is
# (scripts/test.d/45-libpd builds one from Pd's source and runs these).
set(VELKOR_LIBPD_LIBRARY "" CACHE FILEPATH "A static libpd (libpd.a) for the embedding tests")
set(VELKOR_LIBPD_INCLUDE_DIR "" CACHE PATH "Folder that holds that libpd's z_libpd.h")
if(VELKOR_LIBPD_LIBRARY)
  find_package(Threads REQUIRED)
  foreach(kind static loader)
    add_executable(velkor_libpd_${kind} ${CMAKE_CURRENT_LIST_DIR}/libpd/host.cpp)
    target_include_directories(velkor_libpd_${kind} PRIVATE ${VELKOR_LIBPD_INCLUDE_DIR}
      ${CMAKE_CURRENT_LIST_DIR}/common)
    target_link_libraries(velkor_libpd_${kind} PRIVATE velkor_flags velkor_test_signals ${VELKOR_LIBPD_LIBRARY}
      Threads::Threads ${CMAKE_DL_LIBS} m)
  endforeach()
  # the app links velkor~ in and registers it itself
  target_sources(velkor_libpd_static PRIVATE $<TARGET_OBJECTS:velkor_binding>)
  target_link_libraries(velkor_libpd_static PRIVATE velkor_kernels)
  target_compile_definitions(velkor_libpd_static PRIVATE VELKOR_LIBPD_STATIC)
  # the module loaded at run time takes Pd's functions from the app
  set_target_properties(velkor_libpd_loader PROPERTIES ENABLE_EXPORTS ON)
endif()
