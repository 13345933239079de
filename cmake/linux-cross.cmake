# What the Linux cross toolchain files share; they set velkor_triplet, the
# Debian package of the compiler and the qemu-user binary that runs the
# target's programs here.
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
