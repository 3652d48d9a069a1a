; The installer's own steps, inserted into CPack's NSIS script by cmake/WindowsPackage.cmake,
; which defines QRV_PRODUCT_NAME and QRV_REGISTRY_KEY before this file is read.
!include FileFunc.nsh

Var QrvUserFiles

; The Start menu entries, each starting what it names. The programs lie at the top of the
; install folder. The help file is plain text, which the Windows Help viewer refuses: Notepad
; shows it.
!macro QrvCreateLinks
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\${QRV_PRODUCT_NAME}.lnk" "$INSTDIR\qrv750-upload.exe"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\QRV-750 Production Line Upload.lnk" "$INSTDIR\qrv750-line.exe"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\${QRV_PRODUCT_NAME} Help.lnk" "$WINDIR\notepad.exe" \
    '"$INSTDIR\RUVadozi.HLP"'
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

; A window that may write its own folder keeps its files there: the capture file and the
; settings of both windows go with the program. The production line window's reports are the
; record of what was flashed: they stay, and so does the folder that holds them.
!macro QrvRemoveWrittenFiles
  Delete "$INSTDIR\Capture.txt"
  Delete "$INSTDIR\commsUP.txt"
  Delete "$INSTDIR\lineUP.txt"
  RMDir "$INSTDIR\reports"
  IfFileExists "$INSTDIR\reports\*.*" 0 +3
  DetailPrint "Kept: $INSTDIR\reports"
  MessageBox MB_OK|MB_ICONINFORMATION "The reports of the production line window are kept in $INSTDIR\reports." /SD IDOK
!macroend
