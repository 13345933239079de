# The in-Pd suite, declared once and run in every Pd the tests know: the
# system's and each host of scripts/host-pd.  Every test is judged by Pd's
# exit code, its log and the bits of the files the patch wrote.
#
#   velkor_pd_suite(NAME LABEL label PD pd PD_VERSION major.minor BUILD dir
#                   TABWRITE flushed|stored
#                   [INSTALLED dir] [WATCH so|-] [FIXTURES fixture...]
#                   [TIMEOUT_SCALE n] [SKIP test...])
#
# NAME prefixes the tests' names; PD is Pd's executable or host:NAME;
# BUILD holds the module and its help patch as built; INSTALLED, if given,
# a velkor~/ folder installed from it (else the suite installs BUILD itself,
# with cmake --install); WATCH the allocation watcher to preload into churn
# ("-": none, as for a Pd that is no process of this machine); FIXTURES
# what the host needs set up first; TABWRITE how the host's [tabwrite~]
# stores values (pdcheck's VELKOR_TABWRITE; every host names it); SKIP the
# tests (shape, mute, nested, multichannel, help, churn, load) that cannot
# mean in this host what they mean in the others.
set(velkor_suite_dir ${CMAKE_CURRENT_LIST_DIR})
set(velkor_shape_blocks 1 64 256 4096)
set(velkor_mute_blocks 16 64 1024)
# the help patch's example, as its loadbang sets it
set(velkor_help_knee 0.25)
set(velkor_help_cut 0.5)

function(velkor_pd_suite name)
  cmake_parse_arguments(s "" "LABEL;PD;PD_VERSION;BUILD;INSTALLED;WATCH;TIMEOUT_SCALE;TABWRITE" "FIXTURES;SKIP"
    ${ARGN})
  if(NOT s_WATCH)
    set(s_WATCH -)
  endif()
  if(NOT s_TIMEOUT_SCALE)
    set(s_TIMEOUT_SCALE 1)
  endif()
  # every host names its rule, so that each recording is judged exactly
  if(NOT s_TABWRITE MATCHES "^(flushed|stored)$")
    message(FATAL_ERROR "velkor_pd_suite(${name}): TABWRITE flushed or stored, not '${s_TABWRITE}'")
  endif()
  set(pd ${velkor_suite_dir})
  set(pkg ${velkor_suite_dir}/../package)
  set(work ${CMAKE_BINARY_DIR}/pd-work/${name})
  set(run ${pd}/run.sh ${s_PD} ${s_BUILD} $<TARGET_FILE:pdcheck>)
  set(tests)
  set(fixtures ${s_FIXTURES})

  foreach(kind shape mute nested multichannel help churn load)
    set(want_${kind} ON)
  endforeach()
  foreach(kind ${s_SKIP})
    if(NOT DEFINED want_${kind})
      message(FATAL_ERROR "velkor_pd_suite(${name}): no test ${kind} to skip")
    endif()
    set(want_${kind} OFF)
  endforeach()
  if(NOT want_shape)
    set(velkor_shape_blocks)
  endif()
  if(NOT want_mute)
    set(velkor_mute_blocks)
  endif()

  foreach(block ${velkor_shape_blocks})
    add_test(NAME ${name}.shape.block${block} COMMAND ${run} ${work}/shape-${block} shape ${block})
    list(APPEND tests ${name}.shape.block${block})
  endforeach()
  foreach(block ${velkor_mute_blocks})
    add_test(NAME ${name}.mute.block${block} COMMAND ${run} ${work}/mute-${block} mute ${block})
    list(APPEND tests ${name}.mute.block${block})
  endforeach()
  # inside [clone 4] and under [switch~] with overlap and with downsampling
  if(want_nested)
    add_test(NAME ${name}.nested COMMAND ${run} ${work}/nested nested 64)
    list(APPEND tests ${name}.nested)
  endif()
  # [snake~] came with Pd 0.54
  if(want_multichannel AND NOT s_PD_VERSION VERSION_LESS 0.54)
    add_test(NAME ${name}.multichannel COMMAND ${run} ${work}/multichannel multichannel 64)
    list(APPEND tests ${name}.multichannel)
  endif()
  if(want_help)
    add_test(NAME ${name}.help
      COMMAND ${pkg}/help.sh ${s_PD} ${s_BUILD} $<TARGET_FILE:pdcheck> ${work}/help ${PROJECT_VERSION}
              ${velkor_help_knee} ${velkor_help_cut})
    list(APPEND tests ${name}.help)
  endif()
  if(want_churn)
    add_test(NAME ${name}.churn COMMAND ${pd}/churn.sh ${s_PD} ${s_BUILD} ${s_WATCH} ${work}/churn 1000 20261222)
    list(APPEND tests ${name}.churn)
  endif()

  set(env VELKOR_TIMEOUT_SCALE=${s_TIMEOUT_SCALE} VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR} VELKOR_TABWRITE=${s_TABWRITE})
  set_tests_properties(${tests} PROPERTIES LABELS ${s_LABEL} FIXTURES_REQUIRED "${s_FIXTURES}" ENVIRONMENT "${env}")

  if(NOT want_load)
    return()
  endif()
  # load and banner from a velkor~/ folder installed as a user installs it
  if(NOT s_INSTALLED)
    set(s_INSTALLED ${work}/installed)
    add_test(NAME ${name}.install
      COMMAND sh -c "rm -rf \"$1\" && \"$0\" --install \"$2\" --prefix \"$1\""
              ${CMAKE_COMMAND} ${s_INSTALLED} ${s_BUILD})
    set_tests_properties(${name}.install PROPERTIES LABELS ${s_LABEL} FIXTURES_SETUP ${name}-installed)
    list(APPEND fixtures ${name}-installed)
  endif()
  add_test(NAME ${name}.load COMMAND ${pkg}/load.sh ${s_PD} ${s_INSTALLED} ${work}/load)
  set_tests_properties(${name}.load PROPERTIES LABELS ${s_LABEL} FIXTURES_REQUIRED "${fixtures}" ENVIRONMENT "${env}")
endfunction()

# A host's setup as a fixture: scripts/host-pd NAME -version sets it up
# once (cached in VELKOR_HOSTS_DIR) and must name the Pd version VERSION.
# The host's tests require the fixture host-NAME.
function(velkor_host_fixture host version)
  add_test(NAME ${host}.setup COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../hosts/setup.sh ${host} ${version})
  set_tests_properties(${host}.setup PROPERTIES LABELS host:${host} FIXTURES_SETUP host-${host}
    ENVIRONMENT VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR})
endfunction()
