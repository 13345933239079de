# Load in the real Pd: churn (plain with an allocation watcher, and under
# valgrind memcheck).  Creation arguments of every kind, the floating-point
# environment and the module's load are unit tests (velkor_unit).

# Allocation counting replaces the C allocator, which the sanitizers do too.
if(NOT VELKOR_SANITIZE AND PD_EXECUTABLE)
  add_library(velkor_watch MODULE preload/velkor_watch.cpp)
  target_include_directories(velkor_watch PRIVATE ${PD_INCLUDE_DIR})
  target_link_libraries(velkor_watch PRIVATE ${CMAKE_DL_LIBS})

  set(churn ${CMAKE_CURRENT_SOURCE_DIR}/pd/churn.sh ${PD_EXECUTABLE} $<TARGET_FILE_DIR:velkor_module>
      $<TARGET_FILE:velkor_watch>)
  add_test(NAME pd.churn COMMAND ${churn} ${CMAKE_CURRENT_BINARY_DIR}/pd-work/churn 1000 20261222)
  find_program(VALGRIND_EXECUTABLE valgrind)
  if(NOT VALGRIND_EXECUTABLE)
    message(FATAL_ERROR "VELKOR_TESTS: valgrind not found: install valgrind")
  endif()
  add_test(NAME pd.churn.valgrind
    COMMAND ${churn} ${CMAKE_CURRENT_BINARY_DIR}/pd-work/churn-valgrind 600 31 valgrind)
endif()
