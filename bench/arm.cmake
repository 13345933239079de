# The ARM benchmark's program (bench/arm_count.cpp) in a cross build for
# ARM: static, so that qemu-user runs it as it is and the counting plugin
# sees no dynamic loader; scripts/bench counts it, and a cross build with
# tests checks under the emulator that its floors are bit-exact.
include_guard(GLOBAL)
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm)")
  return()
endif()
add_executable(velkor_arm_count ${CMAKE_CURRENT_LIST_DIR}/arm_count.cpp)
target_link_libraries(velkor_arm_count PRIVATE velkor_kernels)
target_link_options(velkor_arm_count PRIVATE -static -no-pie)
# Without it GCC keeps a branch around the rescale's division (which might
# raise a flag) and leaves the floors with a per-sample cut unvectorised.
# It changes no result, only which FP flags may be raised, which nothing
# here reads; the kernels in velkor_kernels are built as the module's.  A
# source's options come after velkor_flags' -fno-fast-math, which would
# turn trapping math back on.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/arm_count.cpp PROPERTIES COMPILE_OPTIONS -fno-trapping-math)
set_target_properties(velkor_arm_count PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
if(VELKOR_TESTS)
  add_test(NAME bench.arm.floors_exact COMMAND velkor_arm_count check)
  set_tests_properties(bench.arm.floors_exact PROPERTIES LABELS unit PASS_REGULAR_EXPRESSION "bit-exact")
endif()
