# The Windows package: cpack -G ZIP in the Windows build makes
# qrv750-upload-<version>-win64.zip with the two programs, the help file beside them and a
# short text on installing and choosing the port.
# A component of its own: the zip leaves out what the Linux install puts in bin/ and share/.
install(TARGETS qrv750-upload fwbtool RUNTIME DESTINATION . COMPONENT windows_zip)
install(FILES ${PROJECT_SOURCE_DIR}/resources/RUVadozi.HLP ${PROJECT_SOURCE_DIR}/resources/win32/README.txt
  DESTINATION . COMPONENT windows_zip)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qrv750-upload)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME qrv750-upload-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_VENDOR "Strelix Flash Devices")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows_zip)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
