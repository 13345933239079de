# A cross build finds no GoogleTest of its target: build it from the sources
# Debian's libgtest-dev ships, with the cross compiler, beside our tests.
# The tests run here only under an emulator (CTest even learns their names
# by running them).
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  message(FATAL_ERROR "VELKOR_TESTS: the unit tests are not built for Windows; "
                      "the main build's host windows-x64 (VELKOR_HOSTS) runs velkor~.dll in Pd for Windows under Wine")
elseif(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "VELKOR_TESTS: no emulator for the target's tests: install qemu-user-static")
endif()
set(VELKOR_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources to build for the target when cross compiling")
if(EXISTS ${VELKOR_GTEST_SOURCE_DIR}/CMakeLists.txt)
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
