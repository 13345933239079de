# WAV reading and writing, for the file helper below and for the tests.
if(NOT CMAKE_CROSSCOMPILING OR VELKOR_TESTS)
  add_library(velkor_wavfile STATIC tools/wavfile.cpp)
  target_include_directories(velkor_wavfile PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)
  target_link_libraries(velkor_wavfile PRIVATE velkor_flags)
endif()
# The file helper of scripts/render; a host tool, so not part of a cross build.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(velkor-wavtool tools/wavtool.cpp)
  target_link_libraries(velkor-wavtool PRIVATE velkor_wavfile velkor_flags)
endif()
