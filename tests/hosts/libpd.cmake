# libpd, Pd embedded as plugin hosts embed it (scripts/hosts/libpd.sh): the
# in-Pd suite in our pd-like runner with the module built here, over the
# libpd built with PDINSTANCE and PDTHREADS, each patch played in an
# instance of its own (libpd.*), and over the libpd of one Pd
# (libpd.single.*).  The embedding apps (tests/libpd.cmake) share the label
# and the libpds.
velkor_host_fixture(libpd ${VELKOR_SOURCE_PD_VERSION})
velkor_pd_suite(libpd LABEL host:libpd PD host:libpd PD_VERSION ${VELKOR_SOURCE_PD_VERSION} TABWRITE flushed
  BUILD ${CMAKE_BINARY_DIR} WATCH ${watch} FIXTURES host-libpd)
velkor_pd_suite(libpd.single LABEL host:libpd PD host:libpd PD_VERSION ${VELKOR_SOURCE_PD_VERSION} TABWRITE flushed
  BUILD ${CMAKE_BINARY_DIR} WATCH ${watch} FIXTURES host-libpd ENV VELKOR_LIBPD=single)

# Pd's startup flags that the runner carries out itself, in each libpd
foreach(libpd instances single)
  add_test(NAME libpd.startup.${libpd}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../libpd/startup.sh ${PROJECT_SOURCE_DIR}/scripts/host-pd
            ${CMAKE_CURRENT_LIST_DIR}/../libpd)
  set_tests_properties(libpd.startup.${libpd} PROPERTIES LABELS host:libpd FIXTURES_REQUIRED host-libpd
    ENVIRONMENT "VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR};VELKOR_LIBPD=${libpd}" TIMEOUT 150)
endforeach()
