# What the Linux hosts under qemu-user share: a Pd of another CPU, the
# module cross-built for that CPU (targets/TARGET, once for every host of
# that CPU), and the in-Pd suite in that Pd.
#   velkor_qemu_host(HOST ARCH PD_VERSION [UNIT])
# ARCH is Debian's name of the CPU; UNIT: the cross build's unit tests too,
# run there under the emulator (the hosts of one CPU have them once).
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/cmake/targets.cmake)

# Each CPU: the target that builds its module, the toolchain, and how its
# Pd's [tabwrite~] stores values.  m_pd.h tests no float on AArch64, so
# there it stores every value; on 32-bit ARM (__arm__) it flushes big,
# small and non-numbers to +0, as on x86.
set(velkor_qemu_arm64 linux-arm64 aarch64-linux-gnu.cmake stored)
set(velkor_qemu_armhf linux-armv7 arm-linux-gnueabihf.cmake flushed)

function(velkor_qemu_host host arch pd_version)
  list(GET velkor_qemu_${arch} 0 target)
  list(GET velkor_qemu_${arch} 1 toolchain)
  list(GET velkor_qemu_${arch} 2 tabwrite)
  string(REPLACE "-" "_" list host_${host})
  string(REPLACE "." "" list ${list})
  velkor_require(host:${host} ${list})
  if(NOT TARGET velkor_target_${target})
    velkor_target(${target} ${toolchain} TESTS)
  endif()
  set(build ${CMAKE_BINARY_DIR}/targets/${target})
  velkor_host_fixture(${host} ${pd_version})
  if("UNIT" IN_LIST ARGN)
    add_test(NAME ${host}.unit COMMAND ${CMAKE_CTEST_COMMAND} --no-tests=error --output-on-failure -j 4
      WORKING_DIRECTORY ${build})
    set_tests_properties(${host}.unit PROPERTIES LABELS host:${host})
  endif()
  velkor_pd_suite(${host} LABEL host:${host} PD host:${host} PD_VERSION ${pd_version}
    BUILD ${build} FIXTURES host-${host} TIMEOUT_SCALE 10 TABWRITE ${tabwrite})
endfunction()
