# scripts/release on the module of every target as built for the tests
# (targets/NAME; this build itself is linux-amd64), and its packages used in
# the Pd of each target.
set(hosts windows-x64 linux-arm64 linux-armv7 pd-0.51 pd-0.51-arm64 pd-0.51-armhf macos web)
foreach(host ${hosts})
  if(NOT host IN_LIST VELKOR_HOSTS)
    message(FATAL_ERROR "VELKOR_TEST_RELEASE: needs the host ${host} in VELKOR_HOSTS")
  endif()
endforeach()
list(TRANSFORM hosts PREPEND host- OUTPUT_VARIABLE fixtures)
if(NOT VELKOR_WERROR)
  message(FATAL_ERROR "VELKOR_TEST_RELEASE: a release is built with warnings as errors: set VELKOR_WERROR=ON")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/targets)
file(CREATE_LINK .. ${CMAKE_BINARY_DIR}/targets/linux-amd64 SYMBOLIC)
add_test(NAME package.release
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/release.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:pdcheck>
          ${CMAKE_BINARY_DIR}/package-work/release)
set_tests_properties(package.release PROPERTIES LABELS package
  FIXTURES_REQUIRED "${fixtures}"
  RESOURCE_LOCK velkor-deken
  ENVIRONMENT "VELKOR_RELEASE_BUILD_DIR=${CMAKE_BINARY_DIR}/targets;VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR}")

# Two releases from copies of the source in other folders, each built from
# nothing, give the same bytes in every file.
add_test(NAME package.release.reproducible
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/reproducible.sh ${PROJECT_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/package-work/reproducible)
set_tests_properties(package.release.reproducible PROPERTIES LABELS package
  ENVIRONMENT "VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR}")

# The macOS and web builds into folders an older tree configured give the
# bytes of the fixtures' builds from nothing.
add_test(NAME package.release.stale-folders
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/stale-folders.sh ${PROJECT_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/targets ${CMAKE_BINARY_DIR}/package-work/stale-folders)
set_tests_properties(package.release.stale-folders PROPERTIES LABELS package
  FIXTURES_REQUIRED "host-macos;host-web"
  ENVIRONMENT "VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR}")
