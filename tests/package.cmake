# What a user gets: the install, the deken package, the command-line
# render and the picture of the curves (the help patch and the load from an
# installed folder are in the in-Pd suite).
velkor_require(VELKOR_TEST_PACKAGE package)
set(pkg ${CMAKE_CURRENT_SOURCE_DIR}/package)
set(pkg_work ${CMAKE_CURRENT_BINARY_DIR}/package-work)

add_test(NAME package.install
  COMMAND ${pkg}/install.sh ${PD_EXECUTABLE} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${pkg_work}/install)
add_test(NAME package.deken
  COMMAND ${pkg}/deken.sh ${PD_EXECUTABLE} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${pkg_work}/deken)
# the release check builds the same package of this build
set_tests_properties(package.deken PROPERTIES RESOURCE_LOCK velkor-deken)
add_test(NAME render.cli
  COMMAND ${pkg}/render.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:pdcheck> ${pkg_work}/render)
set_tests_properties(render.cli PROPERTIES ENVIRONMENT PD=${PD_EXECUTABLE})
# ten minutes of stereo at 48 kHz: every frame, flat memory
add_test(NAME render.long
  COMMAND ${pkg}/render-long.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:pdcheck> ${pkg_work}/render-long 600 128)
set_tests_properties(render.long PROPERTIES ENVIRONMENT PD=${PD_EXECUTABLE})

# scripts/render's own build, renders started together into a fresh folder
add_test(NAME render.build
  COMMAND ${pkg}/render-build.sh $<TARGET_FILE:pdcheck> ${pkg_work}/render-build)
set_tests_properties(render.build PROPERTIES ENVIRONMENT PD=${PD_EXECUTABLE})

find_program(GNUPLOT_EXECUTABLE gnuplot)
if(NOT GNUPLOT_EXECUTABLE)
  message(FATAL_ERROR "VELKOR_TEST_PACKAGE: gnuplot not found: install gnuplot-nox")
endif()
set(png ${pkg_work}/plot/transfer-curves.png)
add_test(NAME render.plot-curves
  COMMAND sh -c "rm -f \"$1\" && \"$0\" \"$1\" && od -An -c -N4 \"$1\" | grep -q 'P   N   G'"
          ${CMAKE_SOURCE_DIR}/scripts/plot-curves ${png})
set_tests_properties(render.plot-curves PROPERTIES
  ENVIRONMENT "VELKOR_BUILD_DIR=${CMAKE_BINARY_DIR};VELKOR_NO_BUILD=1;PD=${PD_EXECUTABLE}")
set_tests_properties(package.install package.deken render.cli render.long render.build render.plot-curves
  PROPERTIES LABELS package)
