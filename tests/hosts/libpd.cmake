# libpd, Pd embedded as plugin hosts embed it (scripts/hosts/libpd.sh): the
# in-Pd suite in our pd-like runner with the module built here, over the
# libpd built with PDINSTANCE and PDTHREADS, each patch played in an
# instance of its own (libpd.*), and over the libpd of one Pd
# (libpd.single.*).  The embedding apps (tests/libpd.cmake) share the label
# and the libpds.
velkor_host_fixture(libpd ${VELKOR_SYSTEM_PD_VERSION})
velkor_pd_suite(libpd LABEL host:libpd PD host:libpd PD_VERSION ${VELKOR_SYSTEM_PD_VERSION} TABWRITE flushed
  BUILD ${CMAKE_BINARY_DIR} WATCH ${watch} FIXTURES host-libpd)
velkor_pd_suite(libpd.single LABEL host:libpd PD host:libpd PD_VERSION ${VELKOR_SYSTEM_PD_VERSION} TABWRITE flushed
  BUILD ${CMAKE_BINARY_DIR} WATCH ${watch} FIXTURES host-libpd ENV VELKOR_LIBPD=single)
