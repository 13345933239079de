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
endif()
