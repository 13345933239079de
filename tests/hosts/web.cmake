# velkor~ in the browser (scripts/web): the fixture builds the page, the
# module and the worklet once (targets/web, which the release check brings
# up to date and packs); the tests, labelled host:web, run them in Debian's
# headless Chromium.  Not in a cross build:
# this machine's browser runs the web build of any of them.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
velkor_require(host:web web)
foreach(tool emcc chromium chromedriver)
  find_program(VELKOR_${tool}_EXECUTABLE ${tool})
  if(NOT VELKOR_${tool}_EXECUTABLE)
    message(FATAL_ERROR "host:web: ${tool} not found: install emscripten, chromium and chromium-driver")
  endif()
endforeach()
set(web_dir ${CMAKE_BINARY_DIR}/targets/web/velkor~-web)
set(web_env VELKOR_WEB_DIR=${web_dir} VELKOR_WEB_BUILD_DIR=${CMAKE_BINARY_DIR}/targets/web-build)
set(web_work ${CMAKE_CURRENT_BINARY_DIR}/web-work)
add_test(NAME web.build COMMAND ${CMAKE_SOURCE_DIR}/scripts/web build)
set_tests_properties(web.build PROPERTIES FIXTURES_SETUP host-web)
add_test(NAME web.render
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/web/render.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:pdcheck> ${web_work}/render)
# the render's server answers only its own page; every way a render ends
# leaves nothing in TMPDIR and no process
add_test(NAME web.render.guard
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/web/render_guard.py ${CMAKE_SOURCE_DIR}
          $<TARGET_FILE:pdcheck> ${web_work}/render-guard)
add_test(NAME web.render.kills
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/web/render_kills.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:pdcheck>
          ${web_work}/render-kills)
add_test(NAME web.page
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/web/test_page.py ${CMAKE_SOURCE_DIR}
          ${web_dir} ${web_work}/page $<TARGET_FILE:velkor-wavtool>)
# live play and the page's texts: test_page.py's arguments and helpers
add_test(NAME web.play
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/web/test_play.py ${CMAKE_SOURCE_DIR}
          ${web_dir} ${web_work}/play $<TARGET_FILE:velkor-wavtool>)
# the page's sound files against the render's own, in node: no browser
add_test(NAME web.soundfile
  COMMAND ${VELKOR_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/test_soundfile.js ${CMAKE_SOURCE_DIR} ${web_work}/soundfile)
set_tests_properties(web.soundfile PROPERTIES LABELS host:web
  ENVIRONMENT "VELKOR_BUILD_DIR=${CMAKE_BINARY_DIR};PD=${PD_EXECUTABLE}")
# the page's files and downloads against scripts/render's (from this
# build); the 10-minute files in a test of their own
add_test(NAME web.files
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/web/test_files.py ${CMAKE_SOURCE_DIR}
          ${web_dir} ${web_work}/files $<TARGET_FILE:velkor-wavtool>)
add_test(NAME web.files.long
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/web/test_files.py ${CMAKE_SOURCE_DIR}
          ${web_dir} ${web_work}/files-long $<TARGET_FILE:velkor-wavtool> --long)
set(web_tests web.render web.render.guard web.render.kills web.page web.play web.files web.files.long)
set_tests_properties(${web_tests} PROPERTIES FIXTURES_REQUIRED host-web)
set_tests_properties(web.build ${web_tests} PROPERTIES LABELS host:web ENVIRONMENT "${web_env};PD=${PD_EXECUTABLE}"
  TIMEOUT 900)  # a browser that hangs fails the test

# The in-Pd suite in Pd compiled to WebAssembly from the same Debian
# source as the system's Pd, run by node (scripts/hosts/web.sh, whose
# runner is built beside the page's builds).  Its [tabwrite~] stores every
# value as it is: m_pd.h flushes only on x86 and ARM, and emscripten is
# neither.  velkor~ is linked into that Pd (WebAssembly has no dlopen), so
# loading it from an installed folder (load) means nothing here, and no
# allocation watcher can be preloaded into node's WebAssembly.  Node starts
# more slowly than pd (a test here takes 0.5 to 2 s): the limits doubled.
velkor_host_fixture(web ${VELKOR_SOURCE_PD_VERSION})
velkor_pd_suite(web LABEL host:web PD host:web PD_VERSION ${VELKOR_SOURCE_PD_VERSION} BUILD ${CMAKE_BINARY_DIR}
  WATCH - TABWRITE stored SKIP load TIMEOUT_SCALE 2 FIXTURES host-web
  ENV VELKOR_WEB_BUILD_DIR=${CMAKE_BINARY_DIR}/targets/web-build)
