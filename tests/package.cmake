# What a user gets: the help patch, the install, the deken package, the
# Windows DLL and the command-line render.
set(pkg ${CMAKE_CURRENT_SOURCE_DIR}/package)
set(pkg_work ${CMAKE_CURRENT_BINARY_DIR}/package-work)

# the example's knee and cut, as its loadbang sets them
add_test(NAME package.help
  COMMAND ${pkg}/help.sh ${PD_EXECUTABLE} ${CMAKE_BINARY_DIR} $<TARGET_FILE:pdcheck>
          ${pkg_work}/help ${PROJECT_VERSION} 0.25 0.5)
add_test(NAME package.install
  COMMAND ${pkg}/install.sh ${PD_EXECUTABLE} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${pkg_work}/install)
add_test(NAME package.deken
  COMMAND ${pkg}/deken.sh ${PD_EXECUTABLE} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${pkg_work}/deken)
add_test(NAME render.cli
  COMMAND ${pkg}/render.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:pdcheck> ${pkg_work}/render)
set_tests_properties(render.cli PROPERTIES ENVIRONMENT PD=${PD_EXECUTABLE})
# ten minutes of stereo at 48 kHz: every frame, flat memory
add_test(NAME render.long
  COMMAND ${pkg}/render-long.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:pdcheck> ${pkg_work}/render-long 600 128)
set_tests_properties(render.long PROPERTIES ENVIRONMENT PD=${PD_EXECUTABLE})

find_program(GNUPLOT_EXECUTABLE gnuplot)
if(NOT GNUPLOT_EXECUTABLE)
  message(FATAL_ERROR "VELKOR_TESTS: gnuplot not found: install gnuplot-nox")
endif()
set(png ${pkg_work}/plot/transfer-curves.png)
add_test(NAME render.plot-curves
  COMMAND sh -c "rm -f \"$1\" && \"$0\" \"$1\" && od -An -c -N4 \"$1\" | grep -q 'P   N   G'"
          ${CMAKE_SOURCE_DIR}/scripts/plot-curves ${png})
set_tests_properties(render.plot-curves PROPERTIES
  ENVIRONMENT "VELKOR_BUILD_DIR=${CMAKE_BINARY_DIR};VELKOR_NO_BUILD=1;PD=${PD_EXECUTABLE}")

find_program(VELKOR_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(VELKOR_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
if(NOT VELKOR_MINGW_CXX OR NOT VELKOR_MINGW_OBJDUMP)
  message(FATAL_ERROR "VELKOR_TESTS: MinGW-w64 not found: install mingw-w64")
endif()
add_test(NAME package.windows
  COMMAND ${pkg}/windows.sh ${CMAKE_SOURCE_DIR} ${pkg_work}/win64)
set_tests_properties(package.windows PROPERTIES TIMEOUT 600)
