# The kernels' choice of path on this CPU and on qemu's models of others:
#   cmake -DPROBE=velkor_path_probe -DQEMU=qemu-x86_64 -DCPUS=Nehalem,... -P kernel-paths.cmake
# The probe checks each CPU's choice against the paths' needs and the CPU's
# features; this runs it on every CPU, and asks that between them they
# choose every path the module may choose, so that each is run where it is
# chosen.  Only a path whose needs this machine lacks too may go unchosen
# (no qemu model emulates AVX-512): it is named.
cmake_minimum_required(VERSION 3.18)

function(probe cpu)
  set(command ${PROBE})
  if(NOT cpu STREQUAL "native")
    set(command ${QEMU} -cpu ${cpu} ${PROBE})
  endif()
  execute_process(COMMAND ${command} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  message("${cpu}:\n${out}${err}")
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "on ${cpu} the path probe failed (${rc})")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

probe(native)
string(REGEX MATCHALL "path [^\n]*" native_paths "${out}")
string(REGEX MATCH "chosen [^\n]*" chosen "${out}")
set(chosen_anywhere ${chosen})
string(REPLACE "," ";" CPUS "${CPUS}")
foreach(cpu IN LISTS CPUS)
  probe(${cpu})
  string(REGEX MATCH "chosen [^\n]*" chosen "${out}")
  list(APPEND chosen_anywhere ${chosen})
endforeach()

foreach(line IN LISTS native_paths)
  if(line MATCHES " test-only$" OR NOT line MATCHES "^path ([^ ]+) needs (.*) (runs|-)$")
    continue()
  endif()
  set(path ${CMAKE_MATCH_1})
  set(runs_here ${CMAKE_MATCH_3})
  # the portable loop is chosen only where no other path runs
  if(path STREQUAL "portable" OR "chosen ${path}" IN_LIST chosen_anywhere)
    continue()
  endif()
  if(runs_here STREQUAL "runs")
    message(FATAL_ERROR "no CPU here chose ${path}, which this one runs")
  endif()
  message("not chosen on any CPU here, which lack its needs (${CMAKE_MATCH_2}): ${path}")
endforeach()
