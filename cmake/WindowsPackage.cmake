# The Windows packages, made in the Windows build:
#   cpack -G ZIP   qrv750-upload-<version>-win64.zip: the programs (the window, the production
#                  line window, fwbtool), the help file beside them and the same help as an
#                  HTML page, the licence and a short text on installing and choosing the port
#                  (CRLF lines)
#   cpack -G NSIS  qrv750-upload-<version>-win64-setup.exe: installs the same into Program Files
#                  for all users (into the user's own programs folder without administrator
#                  rights) after showing the licence, with Start menu entries and an
#                  uninstaller in Apps & Features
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

# The help as one HTML page, made from the help file's topics: the Start menu's Help entry opens
# it in the browser (Windows has no viewer for our help file; the window's own Help reads the
# file itself, which is shipped too).
set(help_page ${CMAKE_BINARY_DIR}/generated/qrv750-help.html)
add_custom_command(OUTPUT ${help_page}
  COMMAND ${CMAKE_COMMAND} -DHELP=${PROJECT_SOURCE_DIR}/resources/RUVadozi.HLP
    -DPORTS=${PROJECT_SOURCE_DIR}/resources/win32/help-ports.txt "-DTITLE=${QRV_PRODUCT_NAME} Help"
    -DOUT=${help_page} -P ${PROJECT_SOURCE_DIR}/cmake/HelpHtml.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/RUVadozi.HLP ${PROJECT_SOURCE_DIR}/resources/win32/help-ports.txt
    ${PROJECT_SOURCE_DIR}/cmake/HelpHtml.cmake
  COMMENT "The help page qrv750-help.html"
  VERBATIM)
add_custom_target(qrv_help_page ALL DEPENDS ${help_page})

# The licence of packaging/copyright as a text of its own, for the packages (the licence asks
# that its notice go with every copy) and the installer's licence page: the copyright line,
# then the licence's paragraphs as they stand there.
file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright copyright)
string(REGEX MATCH "\nCopyright: ([^\n]*)" line "${copyright}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nLicense: Expat\n(( [^\n]*\n?)+)" text "${copyright}")
string(REGEX REPLACE "(^|\n) \\.\n" "\\1\n" text "${CMAKE_MATCH_1}")
string(REGEX REPLACE "(^|\n) " "\\1" text "${text}")
set(license ${CMAKE_BINARY_DIR}/generated/LICENSE.txt)
file(CONFIGURE OUTPUT ${license} CONTENT "Copyright ${holder}\n\n${text}" @ONLY NEWLINE_STYLE CRLF)

# A component of its own: the packages leave out what the Linux install puts in bin/ and share/.
install(TARGETS qrv750-upload qrv750-line fwbtool RUNTIME DESTINATION . COMPONENT windows_zip)
install(FILES ${PROJECT_SOURCE_DIR}/resources/RUVadozi.HLP ${help_page} ${readme} ${license} DESTINATION .
  COMPONENT windows_zip)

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
set(CPACK_RESOURCE_FILE_LICENSE ${license})
# The installer's own steps (Start menu entries, the size in Apps & Features, what the programs
# wrote in their folder and in the user's) are NSIS macros in cmake/WindowsInstaller.nsh,
# included by the template below (CPack fills CPACK_NSIS_DEFINES itself, so it cannot carry
# them).
set(qrv_nsis_defines "!define QRV_PRODUCT_NAME '${QRV_PRODUCT_NAME}'
!define QRV_VENDOR '${CPACK_PACKAGE_VENDOR}'
!define QRV_REGISTRY_KEY '${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}'
!define QRV_NET_LINKS_FILE 'netports.txt'
!include '${PROJECT_SOURCE_DIR}/cmake/WindowsInstaller.nsh'")
set(CPACK_NSIS_CREATE_ICONS_EXTRA "!insertmacro QrvCreateLinks")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "!insertmacro QrvDeleteLinks")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!insertmacro QrvWriteEstimatedSize")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!insertmacro QrvRemoveWrittenFiles")

set(template_dir ${CMAKE_BINARY_DIR}/nsis-template)
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in template)
string(REPLACE "  ;Set compression" "  Target amd64-unicode\n  ;Set compression" template "${template}")
string(REPLACE "RequestExecutionLevel admin" "RequestExecutionLevel highest" template "${template}")
string(REPLACE "$DOCUMENTS\\@CPACK_PACKAGE_INSTALL_DIRECTORY@" "$LOCALAPPDATA\\Programs\\@CPACK_PACKAGE_INSTALL_DIRECTORY@"
  template "${template}")
string(REPLACE "@CPACK_NSIS_DEFINES@" "@CPACK_NSIS_DEFINES@\n${qrv_nsis_defines}" template "${template}")
string(REPLACE "  doNotRemoveFromPath:\nSectionEnd" "  doNotRemoveFromPath:\n  !insertmacro QrvRemoveUserFiles\nSectionEnd"
  template "${template}")
if(NOT template MATCHES "QrvRemoveUserFiles")
  message(FATAL_ERROR "CPack's NSIS template has changed: the uninstaller's last step has no place")
endif()
file(WRITE ${template_dir}/NSIS.template.in "${template}")
list(PREPEND CMAKE_MODULE_PATH ${template_dir})
set(CPACK_MODULE_PATH ${CMAKE_MODULE_PATH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/WindowsPackageConfig.cmake)
include(CPack)
