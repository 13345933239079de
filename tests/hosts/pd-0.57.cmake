# Pd 0.57 of Debian trixie-backports on x86-64 (scripts/hosts/pd-0.57.sh):
# the in-Pd suite against the module built here.
velkor_require(host:pd-0.57 host_pd_057)
velkor_host_fixture(pd-0.57 0.57)
velkor_pd_suite(pd-0.57 LABEL host:pd-0.57 PD host:pd-0.57 PD_VERSION 0.57 TABWRITE flushed
  BUILD ${CMAKE_BINARY_DIR} FIXTURES host-pd-0.57)
