# velkor~ in the browser: Pd (as libpd, built by scripts/web with
# emscripten) and velkor~ linked into one WebAssembly module.  Only in an
# emscripten build told where that libpd is (scripts/web build).
set(VELKOR_WEB_LIBPD "" CACHE FILEPATH "libpd.a built by emscripten, for the web module")
if(NOT EMSCRIPTEN OR NOT VELKOR_WEB_LIBPD)
  return()
endif()
add_executable(velkor_web web/velkor_web.cpp $<TARGET_OBJECTS:velkor_binding>)
target_include_directories(velkor_web PRIVATE ${PD_INCLUDE_DIR})  # z_libpd.h lies beside m_pd.h
target_link_libraries(velkor_web PRIVATE velkor_kernels ${VELKOR_WEB_LIBPD})
# Pd 0.57 calls every method through a pointer of the method's own type
# (m_dispatch.h; Pd 0.53 cast them to other types, which WebAssembly traps
# on and emscripten's EMULATE_FUNCTION_POINTER_CASTS had to make work), so
# no emulation is linked in.  The module is loaded by the
# page's AudioWorklet from the bytes the page hands it, compiled on the
# worklet's own thread (no fetch, no async start).
set(velkor_web_exports _velkor_web_init _velkor_web_input _velkor_web_output
  _velkor_web_process _velkor_web_mute _velkor_web_path)
string(REPLACE ";" "," velkor_web_exports "${velkor_web_exports}")
target_link_options(velkor_web PRIVATE -O2
  -sMODULARIZE=1 -sEXPORT_NAME=createVelkorModule
  -sENVIRONMENT=shell -sWASM_ASYNC_COMPILATION=0
  -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=0
  -sEXPORTED_FUNCTIONS=${velkor_web_exports}
  -sEXPORTED_RUNTIME_METHODS=HEAPF32,UTF8ToString
  -sFILESYSTEM=1 -sEXIT_RUNTIME=0)
set_target_properties(velkor_web PROPERTIES OUTPUT_NAME velkor-web SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-module)

# the kernels' paths timed in WebAssembly (scripts/web bench)
add_executable(velkor_web_bench web/bench.cpp)
target_link_libraries(velkor_web_bench PRIVATE velkor_kernels)
target_link_options(velkor_web_bench PRIVATE -O2 -sSINGLE_FILE=1 -sENVIRONMENT=node,web
  -sINITIAL_MEMORY=67108864)
set_target_properties(velkor_web_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-module)

# The web host of the in-Pd suite (scripts/hosts/web.sh): the pd-like runner
# of the libpd host, compiled here into Pd in WebAssembly with velkor~
# linked in (no dlopen), run by node.  NODERAWFS gives it the real
# filesystem (the patches, their sound files, the recordings); EXIT_RUNTIME
# makes Pd's exit(N) node's exit status; no emulation of function pointer
# casts, as in the page's module, and a synchronous start (node 20's fetch
# takes no file path).  Its Pd looks for extra/ beside bin/, as pd does.
add_executable(velkor_web_pd ${PROJECT_SOURCE_DIR}/tests/libpd/pd-runner.cpp $<TARGET_OBJECTS:velkor_binding>)
target_compile_definitions(velkor_web_pd PRIVATE PD)
target_include_directories(velkor_web_pd PRIVATE ${PD_INCLUDE_DIR})
target_link_libraries(velkor_web_pd PRIVATE velkor_kernels ${VELKOR_WEB_LIBPD})
target_link_options(velkor_web_pd PRIVATE -O2
  -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0
  -sALLOW_MEMORY_GROWTH=1)
set_target_properties(velkor_web_pd PROPERTIES OUTPUT_NAME velkor-pd SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-pd/bin)
