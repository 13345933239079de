# Faults, bad input and load: creation arguments of every kind, the
# floating-point environment, and churn in the real Pd (plain with an
# allocation watcher, and under valgrind memcheck).

add_executable(velkor_reliability unit/test_args.cpp unit/test_fpenv.cpp)
target_link_libraries(velkor_reliability PRIVATE velkor_binding velkor_fake_pd velkor_kernel_check
  GTest::gtest_main)
gtest_discover_tests(velkor_reliability)

# The built module loaded as Pd loads it, into a process whose stand-in host
# it binds to: this executable exports the host functions and holds none of
# the module's own code.
add_executable(velkor_load unit/test_load.cpp)
set_target_properties(velkor_load PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(velkor_load PRIVATE velkor_fake_pd GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(velkor_load PRIVATE VELKOR_MODULE_FILE="$<TARGET_FILE:velkor_module>")
add_dependencies(velkor_load velkor_module)
gtest_discover_tests(velkor_load)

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
