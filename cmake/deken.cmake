# A deken package of the module as built here, written into the build folder:
#   cmake --build build --target deken
# deken's names: OS-CPU-floatsize, with its own spelling of the CPUs
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" velkor_cpu)
if(velkor_cpu MATCHES "^(x86_64|amd64)$")
  set(velkor_cpu amd64)
elseif(velkor_cpu MATCHES "^(aarch64|arm64)$")
  set(velkor_cpu arm64)
elseif(velkor_cpu MATCHES "^i.86$")
  set(velkor_cpu i386)
elseif(velkor_cpu MATCHES "^armv7")
  set(velkor_cpu armv7)
endif()
set(VELKOR_DEKEN_ARCH "${CMAKE_SYSTEM_NAME}-${velkor_cpu}-32")
add_custom_target(deken
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/deken.sh ${CMAKE_BINARY_DIR}
          ${PROJECT_VERSION} ${VELKOR_DEKEN_ARCH}
          $<TARGET_FILE:velkor_module> ${VELKOR_PACKAGE_FILES}
  DEPENDS velkor_module
  COMMENT "Writing the deken package of velkor~ ${PROJECT_VERSION}"
  VERBATIM)
