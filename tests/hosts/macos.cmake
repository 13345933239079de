# The macOS module, cross-built here, checked and run through our Mach-O
# loader (tests/macos): no macOS Pd runs here.  The fixture macos.build
# makes the universal module (targets/darwin, where the release check takes
# it from) and the loaders (clang, for this machine and for AArch64); every
# test here needs it.
velkor_require(host:macos host_macos)
find_program(VELKOR_QEMU_X86_64 NAMES qemu-x86_64-static qemu-x86_64)
find_program(VELKOR_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(NOT VELKOR_QEMU_X86_64 OR NOT VELKOR_QEMU_AARCH64)
  message(FATAL_ERROR "host:macos: qemu-user not found: install qemu-user-static")
endif()
set(macos ${CMAKE_BINARY_DIR}/targets/darwin)
set(fat ${macos}/velkor~.d_fat)
set(check ${macos}/loader-x86_64/tests/macos/velkor_macho_check)
set(files ${PD_INCLUDE_DIR}/m_pd.h ${CMAKE_CURRENT_SOURCE_DIR}/module-exports.txt)
set(here ${CMAKE_CURRENT_SOURCE_DIR}/macos)

add_test(NAME macos.build COMMAND ${here}/build.sh ${macos})
set_tests_properties(macos.build PROPERTIES FIXTURES_SETUP host-macos LABELS host:macos)

# a test of the built files, which needs the build first
#   macos_test(NAME COMMAND...)
function(macos_test name)
  add_test(NAME ${name} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS host:macos FIXTURES_REQUIRED host-macos)
endfunction()

macos_test(macos.files COMMAND ${check} ${fat} ${files})
macos_test(macos.files.tampered COMMAND ${here}/tamper.sh ${check} ${fat} ${files} ${macos}/tampered)
macos_test(macos.files.cpu_builtin
  COMMAND ${here}/cpu-builtin.sh ${check} ${macos}/darwin-x86_64 ${fat} ${files} ${macos}/cpu-builtin)
macos_test(macos.files.x86_64_signature
  COMMAND ${here}/signature.sh ${check} ${macos}/darwin-x86_64 ${fat} ${files} ${macos}/signature)

# each slice on each path: the one this machine takes, and the one a
# Nehalem (SSE only) takes, as the kernels' path probe finds them (the slice
# holds the AVX-512 path too), NEON on AArch64
set(run ${macos}/loader-x86_64/tests/macos/velkor_macho_run)
set(on_chosen ${CMAKE_CURRENT_SOURCE_DIR}/on-chosen-path.sh ${VELKOR_PATH_PROBE})
macos_test(macos.run.x86_64.native COMMAND ${on_chosen} - ${run} ${fat})
macos_test(macos.run.x86_64.nehalem COMMAND ${on_chosen} "${VELKOR_QEMU_X86_64} -cpu Nehalem" ${run} ${fat})
macos_test(macos.run.arm64.neon
  COMMAND ${VELKOR_QEMU_AARCH64} -L /usr/aarch64-linux-gnu ${macos}/loader-arm64/tests/macos/velkor_macho_run ${fat} neon)
