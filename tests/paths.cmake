# The kernels' code paths against the per-sample loop, bit for bit, on
# every path this machine's CPU runs (the others are reported as skipped).
target_sources(velkor_unit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/unit/test_paths.cpp)
