; The installer's own steps, inserted into CPack's NSIS script by cmake/WindowsPackage.cmake,
; which defines QRV_PRODUCT_NAME, QRV_VENDOR, QRV_REGISTRY_KEY and QRV_NET_LINKS_FILE before this
; file is read.
!include FileFunc.nsh

Var QrvUserFiles
Var QrvKept

; The Start menu entries, each starting what it names. The programs lie at the top of the
; install folder. Help is the help file's topics as one HTML page, which the browser shows (the
; help file itself is our own text, which only the window reads).
!macro QrvCreateLinks
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\${QRV_PRODUCT_NAME}.lnk" "$INSTDIR\qrv750-upload.exe"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\QRV-750 Production Line Upload.lnk" "$INSTDIR\qrv750-line.exe"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\${QRV_PRODUCT_NAME} Help.lnk" "$INSTDIR\qrv750-help.html"
  ; The folder where the programs keep their files when they may not write their own: the
  ; installing user's, made now so that the entry leads somewhere at once. A link cannot name
  ; each user's own folder (Windows does not expand %LOCALAPPDATA% in a link's target).
  SetShellVarContext current
  StrCpy $QrvUserFiles "$LOCALAPPDATA\qrv750-upload"
  StrCmp $SV_ALLUSERS "AllUsers" 0 +2
  SetShellVarContext all
  CreateDirectory "$QrvUserFiles"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\${QRV_PRODUCT_NAME} Files.lnk" "$QrvUserFiles"
!macroend

!macro QrvDeleteLinks
  Delete "$SMPROGRAMS\$MUI_TEMP\${QRV_PRODUCT_NAME}.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\QRV-750 Production Line Upload.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\${QRV_PRODUCT_NAME} Help.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\${QRV_PRODUCT_NAME} Files.lnk"
!macroend

; Apps & Features shows the size of the install folder.
!macro QrvWriteEstimatedSize
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\${QRV_REGISTRY_KEY}" \
    "EstimatedSize" "$0"
!macroend

; A window that may write its own folder keeps its files there: the capture file, the settings
; of both windows and the network port links (dosdevices\netports.txt) go with the program. The
; production line window's reports are the record of what was flashed: they stay, and so does the
; folder that holds them. What is kept is said at the end (QrvRemoveUserFiles).
!macro QrvRemoveWrittenFiles
  StrCpy $QrvKept ""
  Delete "$INSTDIR\Capture.txt"
  Delete "$INSTDIR\commsUP.txt"
  Delete "$INSTDIR\lineUP.txt"
  Delete "$INSTDIR\dosdevices\${QRV_NET_LINKS_FILE}"
  RMDir "$INSTDIR\dosdevices"
  RMDir "$INSTDIR\reports"
  IfFileExists "$INSTDIR\reports\*.*" 0 +3
  DetailPrint "Kept: $INSTDIR\reports"
  StrCpy $QrvKept "$QrvKept$\r$\n$INSTDIR\reports (the production line window's reports)"
!macroend

; At the very end, once the install's own registry keys are gone: the vendor's key when nothing
; else is in it, and in the uninstalling user's own folder what the programs made there of their
; own accord (the network port links, folders left empty). The user's files there (settings,
; capture files, reports) stay, and the message names the folders kept.
!macro QrvRemoveUserFiles
  DeleteRegKey /ifempty SHCTX "Software\${QRV_VENDOR}"
  SetShellVarContext current
  StrCpy $QrvUserFiles "$LOCALAPPDATA\qrv750-upload"
  Delete "$QrvUserFiles\dosdevices\${QRV_NET_LINKS_FILE}"
  RMDir "$QrvUserFiles\dosdevices"
  RMDir "$QrvUserFiles\reports"
  RMDir "$QrvUserFiles"
  IfFileExists "$QrvUserFiles\*.*" 0 +3
  DetailPrint "Kept: $QrvUserFiles"
  StrCpy $QrvKept "$QrvKept$\r$\n$QrvUserFiles (your settings, capture files and reports)"
  StrCmp $QrvKept "" +2
  MessageBox MB_OK|MB_ICONINFORMATION "These folders hold files of yours and are kept:$QrvKept" /SD IDOK
!macroend
