# Pd 0.55 of Debian trixie (scripts/hosts/pd-0.55.sh): the in-Pd suite
# against the module built here, and against one built in the trixie root
# by its GCC 14 with Pd 0.55's m_pd.h and warnings as errors.
velkor_require(host:pd-0.55 host_pd_055)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message(FATAL_ERROR "host:pd-0.55: making the Debian root (mmdebstrap) and building in it (chroot) need root")
endif()
velkor_host_fixture(pd-0.55 0.55)
velkor_pd_suite(pd-0.55 LABEL host:pd-0.55 PD host:pd-0.55 PD_VERSION 0.55 TABWRITE flushed
  BUILD ${CMAKE_BINARY_DIR} FIXTURES host-pd-0.55)

# in a folder of the root that is this build's own: builds may share the host
string(SHA1 id "${CMAKE_BINARY_DIR}")
string(SUBSTRING ${id} 0 12 id)
set(trixie ${VELKOR_HOSTS_DIR}/pd-0.55/root/velkor/${id})
add_test(NAME pd-0.55.trixie.build
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/pd-0.55-build.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${id})
set_tests_properties(pd-0.55.trixie.build PROPERTIES LABELS host:pd-0.55
  FIXTURES_REQUIRED host-pd-0.55 FIXTURES_SETUP pd-0.55-trixie ENVIRONMENT VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR})
velkor_pd_suite(pd-0.55.trixie LABEL host:pd-0.55 PD host:pd-0.55 PD_VERSION 0.55 TABWRITE flushed
  BUILD ${trixie}/build INSTALLED ${trixie}/installed FIXTURES host-pd-0.55 pd-0.55-trixie)
