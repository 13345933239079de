# What the Linux cross toolchain files share; each sets velkor_triplet, and
# the rest follows from it: the CPU, Debian's package of the compiler and
# the qemu-user binary that runs the target's programs here.
set(CMAKE_SYSTEM_NAME Linux)
if(velkor_triplet STREQUAL "aarch64-linux-gnu")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(velkor_qemu qemu-aarch64-static)
elseif(velkor_triplet STREQUAL "arm-linux-gnueabihf")
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  set(velkor_qemu qemu-arm-static)
else()
  message(FATAL_ERROR "no Linux cross target '${velkor_triplet}'")
endif()
set(velkor_cross_package g++-${velkor_triplet})
find_program(velkor_cross_cxx ${velkor_triplet}-g++)
find_program(velkor_cross_cc ${velkor_triplet}-gcc)
if(NOT velkor_cross_cxx OR NOT velkor_cross_cc)
  message(FATAL_ERROR "${velkor_triplet}-g++ not found: install Debian's ${velkor_cross_package} "
                      "(apt-get install ${velkor_cross_package})")
endif()
set(CMAKE_C_COMPILER ${velkor_cross_cc})
set(CMAKE_CXX_COMPILER ${velkor_cross_cxx})

# The target's libraries live in the cross compiler's own folder.
set(CMAKE_FIND_ROOT_PATH /usr/${velkor_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# m_pd.h is the same header on every platform: take the host's
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)

# Test programs run under qemu-user, with the same libraries they link.
# Without qemu the build still works; only its tests cannot run.
find_program(velkor_qemu_path ${velkor_qemu})
if(velkor_qemu_path)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${velkor_qemu_path} -L /usr/${velkor_triplet})
endif()
