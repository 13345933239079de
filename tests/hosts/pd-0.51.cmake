# Pd 0.51 of Debian bullseye on x86-64 (scripts/hosts/pd-0.51.sh): the
# in-Pd suite against the module built here.
velkor_require(host:pd-0.51 host_pd_051)
velkor_host_fixture(pd-0.51 0.51)
velkor_pd_suite(pd-0.51 LABEL host:pd-0.51 PD host:pd-0.51 PD_VERSION 0.51 TABWRITE flushed
  BUILD ${CMAKE_BINARY_DIR} FIXTURES host-pd-0.51)
