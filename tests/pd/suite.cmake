# The in-Pd suite, declared once and run in every Pd the tests know: the
# system's and each host of scripts/host-pd.  Every test is judged by Pd's
# exit code, its log and the bits of the files the patch wrote.  Its tests
# are the lines of kinds.txt.
#
#   velkor_pd_suite(NAME LABEL label PD pd PD_VERSION major.minor BUILD dir
#                   TABWRITE flushed|stored
#                   [INSTALLED dir [STDPATH]] [WATCH so|-] [FIXTURES fixture...]
#                   [TIMEOUT_SCALE n] [SKIP kind...] [ENV VAR=value...])
#
# NAME prefixes the tests' names; PD is Pd's executable or host:NAME;
# BUILD holds the module and its help patch as built; INSTALLED, if given,
# a velkor~/ folder installed from it (else the suite installs BUILD itself,
# with cmake --install); STDPATH: INSTALLED is on Pd's own search path (a
# Debian package's /usr/lib/pd/extra), and every test leaves Pd to find
# velkor~ there, with no -path, the help patch taken from it too; WATCH
# the allocation watcher to preload into churn ("-": none, as for a Pd
# that is no process of this machine); FIXTURES what the host needs set up
# first; TABWRITE how the host's [tabwrite~] stores values (pdcheck's
# VELKOR_TABWRITE; every host names it); SKIP the kinds that cannot mean in
# this host what they mean in the others; ENV what the host's Pd needs in
# its environment, for every test.
set(velkor_suite_dir ${CMAKE_CURRENT_LIST_DIR})
# the help patch's example, as its loadbang sets it
set(velkor_help_knee 0.25)
set(velkor_help_cut 0.5)

# kinds.txt, read once: velkor_suite_kinds lists the kinds, and
# velkor_suite_KIND_{script,blocks,since} hold their columns
file(STRINGS ${velkor_suite_dir}/kinds.txt velkor_suite_rows REGEX "^[^#]")
set(velkor_suite_kinds)
foreach(row ${velkor_suite_rows})
  string(REPLACE "|" ";" fields "${row}")
  list(TRANSFORM fields STRIP)
  list(GET fields 0 kind)
  list(GET fields 1 velkor_suite_${kind}_script)
  list(GET fields 2 blocks)
  list(GET fields 4 velkor_suite_${kind}_since)
  string(REPLACE " " ";" velkor_suite_${kind}_blocks "${blocks}")
  list(APPEND velkor_suite_kinds ${kind})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velkor_suite_dir}/kinds.txt)

function(velkor_pd_suite name)
  cmake_parse_arguments(s "STDPATH" "LABEL;PD;PD_VERSION;BUILD;INSTALLED;WATCH;TIMEOUT_SCALE;TABWRITE" "FIXTURES;SKIP;ENV"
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
  foreach(kind ${s_SKIP})
    if(NOT kind IN_LIST velkor_suite_kinds)
      message(FATAL_ERROR "velkor_pd_suite(${name}): no test ${kind} to skip")
    endif()
  endforeach()
  set(help_dir ${s_BUILD})
  if(s_STDPATH)
    if(NOT s_INSTALLED)
      message(FATAL_ERROR "velkor_pd_suite(${name}): STDPATH needs INSTALLED")
    endif()
    set(help_dir ${s_INSTALLED}/velkor~)
    list(APPEND s_ENV VELKOR_STDPATH=1)
  endif()
  set(tests_dir ${velkor_suite_dir}/..)
  set(work ${CMAKE_BINARY_DIR}/pd-work/${name})
  set(env VELKOR_TIMEOUT_SCALE=${s_TIMEOUT_SCALE} VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR} VELKOR_TABWRITE=${s_TABWRITE}
    ${s_ENV})

  foreach(kind ${velkor_suite_kinds})
    set(since ${velkor_suite_${kind}_since})
    if(kind IN_LIST s_SKIP OR (NOT since STREQUAL "-" AND s_PD_VERSION VERSION_LESS since))
      continue()
    endif()
    set(script ${tests_dir}/${velkor_suite_${kind}_script})
    set(tests)
    set(needs ${s_FIXTURES})
    if(kind STREQUAL "help")
      add_test(NAME ${name}.help
        COMMAND ${script} ${s_PD} ${help_dir} $<TARGET_FILE:pdcheck> ${work}/help ${PROJECT_VERSION}
                ${velkor_help_knee} ${velkor_help_cut})
      list(APPEND tests ${name}.help)
    elseif(kind STREQUAL "churn")
      add_test(NAME ${name}.churn COMMAND ${script} ${s_PD} ${s_BUILD} ${s_WATCH} ${work}/churn 1000 20261222)
      list(APPEND tests ${name}.churn)
    elseif(kind STREQUAL "load")
      # load and banner from a velkor~/ folder installed as a user installs it
      if(NOT s_INSTALLED)
        set(s_INSTALLED ${work}/installed)
        add_test(NAME ${name}.install
          COMMAND sh -c "rm -rf \"$1\" && \"$0\" --install \"$2\" --prefix \"$1\""
                  ${CMAKE_COMMAND} ${s_INSTALLED} ${s_BUILD})
        set_tests_properties(${name}.install PROPERTIES LABELS ${s_LABEL} FIXTURES_SETUP ${name}-installed)
        list(APPEND needs ${name}-installed)
      endif()
      add_test(NAME ${name}.load COMMAND ${script} ${s_PD} ${s_INSTALLED} ${work}/load)
      list(APPEND tests ${name}.load)
    elseif(velkor_suite_${kind}_blocks STREQUAL "-")
      add_test(NAME ${name}.${kind} COMMAND ${script} ${s_PD} ${s_BUILD} $<TARGET_FILE:pdcheck> ${work}/${kind} ${kind} 64)
      list(APPEND tests ${name}.${kind})
    else()
      foreach(block ${velkor_suite_${kind}_blocks})
        add_test(NAME ${name}.${kind}.block${block}
          COMMAND ${script} ${s_PD} ${s_BUILD} $<TARGET_FILE:pdcheck> ${work}/${kind}-${block} ${kind} ${block})
        list(APPEND tests ${name}.${kind}.block${block})
      endforeach()
    endif()
    set_tests_properties(${tests} PROPERTIES LABELS ${s_LABEL} ENVIRONMENT "${env}" FIXTURES_REQUIRED "${needs}")
  endforeach()
endfunction()

# A host's setup as a fixture: scripts/host-pd NAME -version sets it up
# once (cached in VELKOR_HOSTS_DIR) and must name the Pd version VERSION.
# The host's tests require the fixture host-NAME.
function(velkor_host_fixture host version)
  add_test(NAME ${host}.setup COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../hosts/setup.sh ${host} ${version})
  set_tests_properties(${host}.setup PROPERTIES LABELS host:${host} FIXTURES_SETUP host-${host}
    ENVIRONMENT VELKOR_HOSTS_DIR=${VELKOR_HOSTS_DIR})
endfunction()
