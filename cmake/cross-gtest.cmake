# A cross build finds no GoogleTest of its target: build it from the sources
# Debian's libgtest-dev ships, with the cross compiler, beside our tests.
# Only where the target's programs can run here (an emulator): CTest learns
# the test names by running them.
set(VELKOR_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources to build for the target when cross compiling")
if(CMAKE_CROSSCOMPILING_EMULATOR AND EXISTS ${VELKOR_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELKOR_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
  set(GTest_FOUND TRUE)
endif()
