# What the Linux hosts under qemu-user share: Debian's Pd of another CPU,
# the module cross-built for it (targets/HOST) with its unit tests, run
# there under the emulator, and the in-Pd suite in that Pd.
#   velkor_qemu_host(HOST TOOLCHAIN TABWRITE)   TABWRITE: as velkor_pd_suite's
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/cmake/targets.cmake)

function(velkor_qemu_host host toolchain tabwrite)
  string(REPLACE "-" "_" list host_${host})
  velkor_require(host:${host} ${list})
  velkor_target(${host} ${toolchain} TESTS)
  set(build ${CMAKE_BINARY_DIR}/targets/${host})
  # Debian's Pd of that CPU is the system's Pd, for another CPU
  velkor_host_fixture(${host} ${VELKOR_SYSTEM_PD_VERSION})
  add_test(NAME ${host}.unit COMMAND ${CMAKE_CTEST_COMMAND} --no-tests=error --output-on-failure -j 4
    WORKING_DIRECTORY ${build})
  set_tests_properties(${host}.unit PROPERTIES LABELS host:${host})
  velkor_pd_suite(${host} LABEL host:${host} PD host:${host} PD_VERSION ${VELKOR_SYSTEM_PD_VERSION}
    BUILD ${build} FIXTURES host-${host} TIMEOUT_SCALE 10 TABWRITE ${tabwrite})
endfunction()
