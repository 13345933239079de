# Cross build of one macOS slice of velkor~ with Debian's clang and lld (no
# Apple SDK): VELKOR_DARWIN_ARCH is x86_64 (macOS 10.9 and later) or arm64
# (macOS 11 and later).  tools/darwin-fat.sh builds both and joins them into
# the universal velkor~.d_fat:
#   cmake -S . -B build-darwin-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/darwin.cmake -DVELKOR_DARWIN_ARCH=arm64
set(CMAKE_SYSTEM_NAME Darwin)
set(VELKOR_DARWIN_ARCH "" CACHE STRING "The macOS slice to build: x86_64 or arm64")
# Signing: arm64 must carry a signature, and lld's ad-hoc one is all it
# needs.  Its code directory holds SHA-256 page hashes only, which macOS
# 10.9 and 10.10 cannot read (dyld refuses the library: "code signature
# invalid"), so the x86_64 slice stays unsigned, as Apple's ld64 links it.
if(VELKOR_DARWIN_ARCH STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(velkor_darwin_min 10.9)
  set(velkor_darwin_sign -no_adhoc_codesign)
elseif(VELKOR_DARWIN_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
  set(velkor_darwin_min 11.0)
  set(velkor_darwin_sign -adhoc_codesign)
else()
  message(FATAL_ERROR "cmake/darwin.cmake: set -DVELKOR_DARWIN_ARCH=x86_64 or arm64")
endif()
# try_compile and the project's own checks see the same setting
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELKOR_DARWIN_ARCH)

# Debian's LLVM 14 (clang-14, lld-14, llvm-14), versioned or not
foreach(tool clang clang++ ld64.lld llvm-strip)
  string(MAKE_C_IDENTIFIER ${tool} var)
  find_program(velkor_${var} NAMES ${tool}-14 ${tool})
  if(NOT velkor_${var})
    message(FATAL_ERROR "${tool} not found: install Debian's clang-14, lld-14 and llvm-14")
  endif()
endforeach()
set(CMAKE_C_COMPILER ${velkor_clang})
set(CMAKE_CXX_COMPILER ${velkor_clang__})
set(CMAKE_STRIP ${velkor_llvm_strip})
set(velkor_target ${VELKOR_DARWIN_ARCH}-apple-macos${velkor_darwin_min})
set(CMAKE_C_COMPILER_TARGET ${velkor_target})
set(CMAKE_CXX_COMPILER_TARGET ${velkor_target})
# No SDK: CMake must not look for one, nor add -arch/-isysroot of its own.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The compiler's own headers and a few stand-ins of ours for the SDK's
# (cmake/darwin/include, each says why it is there); nothing of Linux's.
# The stack protector stays as Apple's compilers have it, on: libSystem
# provides its guard.
set(velkor_darwin_dir ${CMAKE_CURRENT_LIST_DIR}/darwin)
# (the folder quoted: these strings reach the compiler's command line as
# they are, and the checkout's path may hold a space)
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -isystem \"${velkor_darwin_dir}/include\"")
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -nostdinc++ -isystem \"${velkor_darwin_dir}/include\"")
# lld links against our text stub of libSystem (the driver adds -lSystem;
# no C++ library: the module uses none), writes the minimum macOS version
# (LC_VERSION_MIN_MACOSX for 10.9, LC_BUILD_VERSION for 11) and signs as
# above (its defaults, said outright), on one thread: lld 14's UUID (which
# the arm64 signature's page hashes cover) changes with the count of its
# threads, so the bytes would follow the machine's cores.  These flags
# reach only a build folder's first configure (tools/darwin-fat.sh makes
# its folders anew when this file changes).
# The compile-only flags above reach the link too, where clang notes them.
set(CMAKE_MODULE_LINKER_FLAGS_INIT
  "-fuse-ld=${velkor_ld64_lld} -nostdlib++ \"-L${velkor_darwin_dir}\" -Wno-unused-command-line-argument \
-Wl,-platform_version,macos,${velkor_darwin_min},${velkor_darwin_min} -Wl,${velkor_darwin_sign} -Wl,--threads=1")
