# Pd for Windows under Wine (scripts/hosts/windows-x64.sh, built from the
# source of the system's Pd): velkor~.dll cross-built once (targets/
# windows-amd64), its interface checked against what it must export and
# against the pd.dll it runs with, and the in-Pd suite in that Pd.
include(${PROJECT_SOURCE_DIR}/cmake/targets.cmake)
velkor_require(host:windows-x64 host_windows_x64)
velkor_target(windows-amd64 mingw-w64-x86_64.cmake)
set(build ${CMAKE_BINARY_DIR}/targets/windows-amd64)
velkor_host_fixture(windows-x64 ${VELKOR_SOURCE_PD_VERSION})
add_test(NAME windows-x64.exports
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../package/windows-exports.sh ${build}/velkor~.dll)
add_test(NAME windows-x64.imports
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows-imports.sh ${build}/velkor~.dll
          ${VELKOR_HOSTS_DIR}/windows-x64/bin/pd.dll ${PROJECT_SOURCE_DIR}/cmake/pd.def)
set_tests_properties(windows-x64.exports windows-x64.imports PROPERTIES LABELS host:windows-x64)
set_tests_properties(windows-x64.imports PROPERTIES FIXTURES_REQUIRED host-windows-x64)
# Wine starts slowly, not emulates
velkor_pd_suite(windows-x64 LABEL host:windows-x64 PD host:windows-x64 PD_VERSION ${VELKOR_SOURCE_PD_VERSION} TABWRITE flushed
  BUILD ${build} FIXTURES host-windows-x64 TIMEOUT_SCALE 3)
