# Faults, bad input and load against the stand-in host: creation arguments
# of every kind, the floating-point environment, and the built module
# loaded as Pd loads it.  Churn in the real Pd is part of the in-Pd suite.

add_executable(velkor_reliability unit/test_args.cpp unit/test_fpenv.cpp)
target_link_libraries(velkor_reliability PRIVATE velkor_binding velkor_fake_pd velkor_kernel_check
  GTest::gtest_main)
gtest_discover_tests(velkor_reliability PROPERTIES LABELS unit)

# The built module loaded as Pd loads it, into a process whose stand-in host
# it binds to: this executable exports the host functions and holds none of
# the module's own code.
add_executable(velkor_load unit/test_load.cpp)
set_target_properties(velkor_load PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(velkor_load PRIVATE velkor_fake_pd GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(velkor_load PRIVATE VELKOR_MODULE_FILE="$<TARGET_FILE:velkor_module>")
add_dependencies(velkor_load velkor_module)
gtest_discover_tests(velkor_load PROPERTIES LABELS unit)
