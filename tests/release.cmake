# scripts/release on the module of every target as built for the tests
# (targets/NAME; this build itself is linux-amd64), and its packages used in
# the Pd of each target.
foreach(host windows-x64 linux-arm64 linux-armv7 macos web)
  if(NOT host IN_LIST VELKOR_HOSTS)
    message(FATAL_ERROR "VELKOR_TEST_RELEASE: needs the host ${host} in VELKOR_HOSTS")
  endif()
endforeach()
if(NOT VELKOR_WERROR)
  message(FATAL_ERROR "VELKOR_TEST_RELEASE: a release is built with warnings as errors: set VELKOR_WERROR=ON")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/targets)
file(CREATE_LINK .. ${CMAKE_BINARY_DIR}/targets/linux-amd64 SYMBOLIC)
add_test(NAME package.release
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/release.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:pdcheck>
          ${CMAKE_BINARY_DIR}/package-work/release)
set_tests_properties(package.release PROPERTIES LABELS package
  FIXTURES_REQUIRED "host-windows-x64;host-linux-arm64;host-linux-armv7;host-macos;host-web"
  RESOURCE_LOCK velkor-deken
  ENVIRONMENT "VELKOR_RELEASE_BUILD_DIR=${CMAKE_BINARY_DIR}/targets;VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR}")
