# The help patch, with the version filled in, beside the module in the build
# folder: Pd finds the module next to a patch, so it opens as it is there.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/velkor~-help.pd.in
  ${CMAKE_BINARY_DIR}/velkor~-help.pd @ONLY)

# `cmake --install` lays out a folder velkor~/ that Pd takes as it is:
# by default in the user's own extra folder, which Pd searches on Linux.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND UNIX AND NOT APPLE)
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local/lib/pd/extra" CACHE PATH
    "Where the velkor~ folder goes (a folder on Pd's search path)" FORCE)
endif()

set(VELKOR_PACKAGE_FILES
  ${CMAKE_BINARY_DIR}/velkor~-help.pd
  ${CMAKE_CURRENT_SOURCE_DIR}/README.md
  ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
install(TARGETS velkor_module LIBRARY DESTINATION velkor~ RUNTIME DESTINATION velkor~)
install(FILES ${VELKOR_PACKAGE_FILES} DESTINATION velkor~)
