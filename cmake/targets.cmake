# The module for other targets, each built once, with warnings as errors,
# as a build of its own inside this one (targets/NAME); the tests of its
# host and the release check (scripts/release with VELKOR_RELEASE_BUILD_DIR
# set to targets/) take it from there.
#   velkor_target(NAME TOOLCHAIN [TESTS])   TESTS: its unit tests as well
include_guard(GLOBAL)
include(ExternalProject)

function(velkor_target name toolchain)
  set(tests OFF)
  if("TESTS" IN_LIST ARGN)
    set(tests ON)
  endif()
  ExternalProject_Add(velkor_target_${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/targets/${name}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
               -DCMAKE_BUILD_TYPE=Release -DVELKOR_WERROR=ON -DVELKOR_TESTS=${tests}
               -DPD_INCLUDE_DIR=${PD_INCLUDE_DIR}
    INSTALL_COMMAND ""
    # its own dependencies decide what is rebuilt
    BUILD_ALWAYS ON)
endfunction()

# Stops the configure if Debian packages of the list VELKOR_DEPS_LIST in
# scripts/deps.sh are missing, and names them.
#   velkor_require(PART LIST)
function(velkor_require part list)
  execute_process(COMMAND bash -c ". \"$0\" && missing_packages \"$1\""
                          ${PROJECT_SOURCE_DIR}/scripts/deps.sh ${list}
    OUTPUT_VARIABLE missing OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${part}: cannot read the package list ${list} of scripts/deps.sh")
  endif()
  if(missing)
    string(REPLACE "\n" " " missing "${missing}")
    message(FATAL_ERROR "${part}: missing Debian packages: ${missing} (apt-get install ${missing})")
  endif()
endfunction()
