# The file helper of scripts/render; a host tool, so not part of a cross build.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(velkor-wavtool tools/wavtool.cpp)
  target_link_libraries(velkor-wavtool PRIVATE velkor_flags)
endif()

# A deken package of the module as built here, written into the build folder:
#   cmake --build build --target deken
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(VELKOR_DEKEN_ARCH "Linux-amd64-32")
elseif(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VELKOR_DEKEN_ARCH "Windows-amd64-32")
else()
  set(VELKOR_DEKEN_ARCH "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}-32")
endif()
add_custom_target(deken
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/deken.sh ${CMAKE_BINARY_DIR}
          ${PROJECT_VERSION} ${VELKOR_DEKEN_ARCH}
          $<TARGET_FILE:velkor_module> ${VELKOR_PACKAGE_FILES}
  DEPENDS velkor_module
  COMMENT "Writing the deken package of velkor~ ${PROJECT_VERSION}"
  VERBATIM)
