# libpd, Pd embedded as plugin hosts embed it (scripts/hosts/libpd.sh): the
# in-Pd suite in our pd-like runner with the module built here, over the
# libpd built with PDINSTANCE and PDTHREADS, each patch played in an
# instance of its own (libpd.*), and over the libpd of one Pd
# (libpd.single.*).  The embedding apps (tests/libpd.cmake) share the label
# and the libpds.
velkor_host_fixture(libpd ${VELKOR_SOURCE_PD_VERSION})
foreach(suite libpd libpd.single)
  velkor_pd_suite(${suite} LABEL host:libpd PD host:libpd PD_VERSION ${VELKOR_SOURCE_PD_VERSION} TABWRITE flushed
    BUILD ${CMAKE_BINARY_DIR} WATCH ${watch} FIXTURES host-libpd)
endforeach()
get_directory_property(velkor_libpd_single TESTS)
list(FILTER velkor_libpd_single INCLUDE REGEX "^libpd\\.single\\.")
set_property(TEST ${velkor_libpd_single} APPEND PROPERTY ENVIRONMENT VELKOR_LIBPD=single)
