# VELKOR_SANITIZE builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, float-cast-overflow included, and makes every
# finding fatal.  Meant for the unit tests; the Pd module of such a build
# only loads into a process that carries the sanitizer runtime.
option(VELKOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer (clang)" OFF)
if(VELKOR_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELKOR_SANITIZE needs clang (CXX=clang++): float-cast-overflow is clang's")
  endif()
  set(velkor_sanitize_flags
    -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
  target_compile_options(velkor_flags INTERFACE ${velkor_sanitize_flags})
  target_link_options(velkor_flags INTERFACE ${velkor_sanitize_flags})
  # the test executables do not link velkor_flags themselves
  foreach(t velkor_unit velkor_reliability)
    if(TARGET ${t})
      # the stand-in host's va_start after an enum parameter is fine on
      # every ABI we build for; clang alone warns about it
      target_compile_options(${t} PRIVATE ${velkor_sanitize_flags} -Wno-varargs)
      target_link_options(${t} PRIVATE ${velkor_sanitize_flags})
    endif()
  endforeach()
endif()
