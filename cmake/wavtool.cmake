# Sound files, through libsndfile: the render (velkor-render, which
# scripts/render runs), the file helper of the scripts and tests, and
# pdcheck, which writes what the tests in Pd and the render benchmark play
# and checks what Pd wrote.  Both are tools of this machine, so a cross
# build has neither (its tests in Pd use this machine's pdcheck).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_path(VELKOR_SNDFILE_INCLUDE_DIR sndfile.h)
find_library(VELKOR_SNDFILE_LIBRARY sndfile)
if(NOT VELKOR_SNDFILE_INCLUDE_DIR OR NOT VELKOR_SNDFILE_LIBRARY)
  # the tests and the render benchmark use both tools
  if(VELKOR_TESTS OR VELKOR_BENCH)
    message(FATAL_ERROR "VELKOR_TESTS/VELKOR_BENCH: libsndfile not found: install libsndfile1-dev")
  endif()
  message(STATUS "libsndfile not found: velkor-render (scripts/render) is left out (install libsndfile1-dev)")
  return()
endif()
add_library(velkor_soundfile STATIC tools/soundfile.cpp)
target_include_directories(velkor_soundfile PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)
target_include_directories(velkor_soundfile PRIVATE ${VELKOR_SNDFILE_INCLUDE_DIR})
target_link_libraries(velkor_soundfile PRIVATE velkor_flags PUBLIC ${VELKOR_SNDFILE_LIBRARY})

add_executable(velkor-wavtool tools/wavtool.cpp)
target_link_libraries(velkor-wavtool PRIVATE velkor_soundfile velkor_flags)
# the render's parts, apart from main() so that the unit tests take them too
add_library(velkor_render_parts STATIC tools/render/engine.h tools/render/child.cpp tools/render/feeder.cpp tools/render/job.cpp
  tools/render/options.cpp tools/render/paths.cpp tools/render/pd_engine.cpp tools/render/pd_patch.cpp
  tools/render/progress.cpp tools/render/report.cpp tools/render/sink.cpp tools/render/stage.cpp
  tools/render/wav.cpp tools/render/web_engine.cpp)
target_include_directories(velkor_render_parts PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/render)
target_include_directories(velkor_render_parts PRIVATE ${VELKOR_SNDFILE_INCLUDE_DIR})
target_link_libraries(velkor_render_parts PUBLIC velkor_soundfile PRIVATE velkor_flags)
add_executable(velkor-render tools/render/main.cpp)
target_link_libraries(velkor-render PRIVATE velkor_render_parts velkor_flags)

# pdcheck computes the reference: the module's flags (no contraction, no
# fast-math, the warnings) hold for it too
add_library(velkor_test_wav STATIC tests/common/wav.cpp)
target_include_directories(velkor_test_wav PUBLIC tests/common)
target_link_libraries(velkor_test_wav PUBLIC velkor_soundfile velkor_flags)
add_executable(pdcheck tests/pd/pdcheck.cpp)
target_link_libraries(pdcheck PRIVATE velkor_test_wav velkor_test_signals)
# where the test scripts look for it; built by default only with the tests
set_target_properties(pdcheck PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
if(NOT VELKOR_TESTS)
  set_target_properties(velkor_test_wav pdcheck PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

# The render's own parts, without Pd: the options, Pd's number syntax, the
# patch builder, the containers it mends, the stage folder (label unit).
if(VELKOR_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(velkor_render_unit tests/unit/test_render.cpp)
  target_link_libraries(velkor_render_unit PRIVATE velkor_render_parts velkor_flags GTest::gtest_main)
  target_include_directories(velkor_render_unit PRIVATE ${VELKOR_SNDFILE_INCLUDE_DIR})
  gtest_discover_tests(velkor_render_unit PROPERTIES LABELS unit)
  # the web engine's end of its driver, with stand-ins for the driver
  add_executable(velkor_web_engine_unit tests/unit/test_web_engine.cpp)
  target_link_libraries(velkor_web_engine_unit PRIVATE velkor_render_parts velkor_flags GTest::gtest_main)
  gtest_discover_tests(velkor_web_engine_unit PROPERTIES LABELS unit TIMEOUT 60)
endif()
