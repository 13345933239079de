# A macOS module takes Pd's functions from the Pd that loads it.  Only those
# (cmake/pd.def, the list the Windows import library is made from) may stay
# undefined: anything else missing fails the link, where -undefined
# dynamic_lookup would let it through to fail, or silently misbehave, at
# load time (a CPU query from a compiler runtime that macOS does not have).
if(APPLE)
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/pd.def velkor_pd_functions REGEX "^  [a-z_]+$")
  set(velkor_pd_lookups)
  foreach(f ${velkor_pd_functions})
    string(STRIP "${f}" f)
    list(APPEND velkor_pd_lookups "LINKER:-U,_${f}")
  endforeach()
  target_link_options(velkor_module PRIVATE LINKER:-undefined,error ${velkor_pd_lookups}
    LINKER:-dead_strip $<$<CONFIG:Release>:LINKER:-S>)
  # What a user does not need: the local symbols.  Apple's ld drops them
  # itself (-x) before it signs; lld 14 does not implement -x, so a cross
  # build strips after the link with llvm-strip, which signs the file anew
  # (CTest macos.files checks every page hash of what comes out).
  if(CMAKE_CROSSCOMPILING)
    add_custom_command(TARGET velkor_module POST_BUILD
      COMMAND $<$<CONFIG:Release>:${CMAKE_STRIP}> $<$<CONFIG:Release>:-x> $<$<CONFIG:Release>:$<TARGET_FILE:velkor_module>>
      COMMAND_EXPAND_LISTS VERBATIM)
  else()
    target_link_options(velkor_module PRIVATE $<$<CONFIG:Release>:LINKER:-x>)
  endif()
endif()
