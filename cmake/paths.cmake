# The kernels' code paths as files and as the header's lists must agree:
# the build takes every src/velkor_kernels_NAME.cpp, but the module only
# reaches, and the tests only check, the paths the lists in velkor_paths.h
# name.  A file they do not name would be built and never run, so it stops
# the configure (and, through the sources' glob, the build).
#   velkor_check_path_files(SOURCES HEADER)
include_guard(GLOBAL)

function(velkor_check_path_files sources header)
  # every X(NAME) on a line that defines one of the lists, whatever the
  # architecture it is for
  file(STRINGS ${header} lines REGEX "^#define VELKOR_(TEST_)?PATH_LIST\\(X\\)")
  string(REGEX MATCHALL "X\\([a-z0-9_]+\\)" entries "${lines}")
  string(REGEX REPLACE "X\\(([a-z0-9_]+)\\)" "\\1" listed "${entries}")
  if(NOT listed)
    message(FATAL_ERROR "${header}: no path list found")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  foreach(source IN LISTS sources)
    get_filename_component(file ${source} NAME_WE)
    string(REGEX REPLACE "^velkor_kernels_" "" path ${file})
    if(NOT path IN_LIST listed)
      message(FATAL_ERROR "${source}: the path '${path}' is in no list of ${header} "
        "(${listed}): add it to the list, or remove the file")
    endif()
  endforeach()
endfunction()
