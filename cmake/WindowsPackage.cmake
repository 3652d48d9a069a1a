# The Windows packages, made in the Windows build:
#   cpack -G ZIP   qrv750-upload-<version>-win64.zip: the programs (the window, the production
#                  line window, fwbtool), the help file beside them and a short text on
#                  installing and choosing the port (CRLF lines)
#   cpack -G NSIS  qrv750-upload-<version>-win64-setup.exe: installs the same into Program Files
#                  for all users (into the user's own programs folder without administrator
#                  rights), with Start menu entries and an uninstaller in Apps & Features
# Both hold stripped programs, each with a version resource.
set(QRV_PRODUCT_NAME "QRV-750 Flash Upload")
set(CPACK_PACKAGE_VENDOR "Strelix Flash Devices")

# A version resource on each program: product, version and what the program is. The window's
# description is the application title (kApplicationTitle), the name under which the task bar
# and Task Manager show the running program.
enable_language(RC)
foreach(entry "qrv750-upload|Strelix Flash Device Upload" "fwbtool|QRV-750 firmware tool (command line)"
    "qrv750-line|QRV-750 Production Line Upload")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 QRV_EXE_NAME)
  list(GET entry 1 QRV_EXE_DESCRIPTION)
  set(rc ${CMAKE_BINARY_DIR}/generated/${QRV_EXE_NAME}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${QRV_EXE_NAME} PRIVATE ${rc})
endforeach()

# The text of the zip in CRLF lines, as Notepad of any Windows shows them.
set(readme ${CMAKE_BINARY_DIR}/generated/README.txt)
configure_file(${PROJECT_SOURCE_DIR}/resources/win32/README.txt ${readme} @ONLY NEWLINE_STYLE CRLF)

# A component of its own: the packages leave out what the Linux install puts in bin/ and share/.
install(TARGETS qrv750-upload qrv750-line fwbtool RUNTIME DESTINATION . COMPONENT windows_zip)
install(FILES ${PROJECT_SOURCE_DIR}/resources/RUVadozi.HLP ${readme} DESTINATION . COMPONENT windows_zip)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qrv750-upload)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME qrv750-upload-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows_zip)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_WINDOWS_ZIP_DISPLAY_NAME "${QRV_PRODUCT_NAME}")
set(CPACK_COMPONENT_WINDOWS_ZIP_REQUIRED ON)
set(CPACK_STRIP_FILES ON)

# The installer. CPack's own NSIS script, with three changes made here: a 64-bit installer for
# the 64-bit program (a system may run 64-bit programs only, as Debian's wine64 does); it asks
# for the rights the user has (not always administrator's); and a user without them gets the
# program in their own %LOCALAPPDATA%\Programs rather than in Documents.
set(CPACK_NSIS_PACKAGE_NAME "${QRV_PRODUCT_NAME}")
set(CPACK_NSIS_DISPLAY_NAME "${QRV_PRODUCT_NAME} ${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "QRV-750 Flash Upload")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "qrv750-upload")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/win32/qrv750-upload.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/win32/qrv750-upload.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME qrv750-upload.exe)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_CONTACT "qrv750-upload@strelix.invalid")
# Start menu: the window, the production line window, the help file and the folder of the
# user's own files.
set(CPACK_PACKAGE_EXECUTABLES qrv750-upload "${QRV_PRODUCT_NAME}"
  qrv750-line "QRV-750 Production Line Upload")
set(CPACK_NSIS_MENU_LINKS RUVadozi.HLP "${QRV_PRODUCT_NAME} Help")
# The user's folder is each user's own also when the program is installed for all: the link
# keeps %LOCALAPPDATA% as it stands, which the shell expands for whoever opens it (NSIS's
# $LOCALAPPDATA would be the all-users folder here).
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\${QRV_PRODUCT_NAME} Files.lnk' '%LOCALAPPDATA%\\\\qrv750-upload'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\${QRV_PRODUCT_NAME} Files.lnk'")
# The installing user's folder is made now, so that the entry leads somewhere at once.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "SetShellVarContext current
  CreateDirectory '$LOCALAPPDATA\\\\qrv750-upload'
  StrCmp $SV_ALLUSERS 'AllUsers' 0 +2
  SetShellVarContext all")

set(template_dir ${CMAKE_BINARY_DIR}/nsis-template)
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in template)
string(REPLACE "  ;Set compression" "  Target amd64-unicode\n  ;Set compression" template "${template}")
string(REPLACE "RequestExecutionLevel admin" "RequestExecutionLevel highest" template "${template}")
string(REPLACE "$DOCUMENTS\\@CPACK_PACKAGE_INSTALL_DIRECTORY@" "$LOCALAPPDATA\\Programs\\@CPACK_PACKAGE_INSTALL_DIRECTORY@"
  template "${template}")
file(WRITE ${template_dir}/NSIS.template.in "${template}")
list(PREPEND CMAKE_MODULE_PATH ${template_dir})
set(CPACK_MODULE_PATH ${CMAKE_MODULE_PATH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/WindowsPackageConfig.cmake)
include(CPack)
