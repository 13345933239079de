# The Debian package pd-velkor (debian/, scripts/debian): built for every
# CPU once, and again in a folder of another depth to show the same bytes;
# then installed with apt into a fresh root of bullseye, bookworm and
# trixie of each CPU, with its Pd (scripts/hosts/deb-*.sh), where the
# in-Pd suite runs in that Pd, which finds velkor~ in /usr/lib/pd/extra by
# itself; apt remove must leave the root as it was.
velkor_require(host:debian host_debian)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message(FATAL_ERROR "host:debian: making the Debian roots and installing into them need root")
endif()

set(debs ${CMAKE_BINARY_DIR}/debian)
add_test(NAME debian.build COMMAND env VELKOR_DEBIAN_BUILD_DIR=${CMAKE_BINARY_DIR}/debian-build
  ${PROJECT_SOURCE_DIR}/scripts/debian ${debs})
set_tests_properties(debian.build PROPERTIES LABELS host:debian FIXTURES_SETUP debian-built)
add_test(NAME debian.reproducible
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../debian/reproducible.sh ${debs} ${CMAKE_BINARY_DIR}/debian-again)
set_tests_properties(debian.reproducible PROPERTIES LABELS host:debian FIXTURES_REQUIRED debian-built)

# each release with its Pd; each CPU with how its [tabwrite~] stores values
# (tests/hosts/lib/qemu.cmake) and how much slower it runs here
set(releases bullseye:0.51 bookworm:0.53 trixie:0.55)
set(cpus amd64:flushed:1 arm64:stored:10 armhf:flushed:10)
foreach(release ${releases})
  string(REPLACE ":" ";" release ${release})
  list(GET release 0 suite)
  list(GET release 1 version)
  foreach(cpu ${cpus})
    string(REPLACE ":" ";" cpu ${cpu})
    list(GET cpu 0 arch)
    list(GET cpu 1 tabwrite)
    list(GET cpu 2 scale)
    # Pd 0.55's m_pd.h tests floats on AArch64 too: from there it flushes
    if(arch STREQUAL "arm64" AND version VERSION_GREATER_EQUAL 0.55)
      set(tabwrite flushed)
    endif()
    set(host deb-${suite}-${arch})
    # the copy of the root the package goes into is this build's own
    set(run ${CMAKE_BINARY_DIR}/debian-roots/${host})
    set(env VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR} VELKOR_DEBIAN_RUN_DIR=${run})
    velkor_host_fixture(${host} ${version})
    add_test(NAME ${host}.install COMMAND ${CMAKE_CURRENT_LIST_DIR}/../debian/installed.sh install ${host}
      ${debs}/pd-velkor_${PROJECT_VERSION}_${arch}.deb ${PROJECT_VERSION})
    set_tests_properties(${host}.install PROPERTIES LABELS host:${host} ENVIRONMENT "${env}"
      FIXTURES_REQUIRED "host-${host};debian-built" FIXTURES_SETUP ${host}-installed)
    add_test(NAME ${host}.remove COMMAND ${CMAKE_CURRENT_LIST_DIR}/../debian/installed.sh remove ${host})
    set_tests_properties(${host}.remove PROPERTIES LABELS host:${host} ENVIRONMENT "${env}"
      FIXTURES_REQUIRED host-${host} FIXTURES_CLEANUP ${host}-installed)
    velkor_pd_suite(${host} LABEL host:${host} PD host:${host} PD_VERSION ${version} TABWRITE ${tabwrite}
      BUILD ${CMAKE_BINARY_DIR} INSTALLED /usr/lib/pd/extra STDPATH TIMEOUT_SCALE ${scale}
      FIXTURES host-${host} ${host}-installed ENV VELKOR_DEBIAN_RUN_DIR=${run} VELKOR_PD_ROOT=${run})
  endforeach()
endforeach()
