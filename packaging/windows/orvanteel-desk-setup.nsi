; The desk's per-user setup program: a 64-bit NSIS installer that needs no
; administrator rights. Built by scripts/package-windows.sh, which passes
; VERSION (x.y.z), EXE (the built orvanteel-desk.exe), ICON and OUTFILE.
; Read as UTF-8 (makensis -INPUTCHARSET UTF8).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef VERSION | EXE | ICON | OUTFILE
  !error "VERSION, EXE, ICON and OUTFILE must be defined"
!endif

; The version shown in the installed-apps list is the executable's own.
!getdllversion "${EXE}" EXE_VERSION_
!if "${EXE_VERSION_1}.${EXE_VERSION_2}.${EXE_VERSION_3}" != "${VERSION}"
  !error "${EXE} carries version ${EXE_VERSION_1}.${EXE_VERSION_2}.${EXE_VERSION_3}, not ${VERSION}"
!endif

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh

!define PRODUCT "Orvanteel desk"
!define PUBLISHER "Orvanteel"
!define DESK_EXE "orvanteel-desk.exe"
!define UNINSTALLER "uninstall.exe"
; One key name for every version, so an upgrade replaces the entry.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvanteel"
!define DESK_PORT 47621
; How long the running desk may take to end after /quit: 100 × 100 ms.
!define FREE_WAIT_STEPS 100

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; Per user, beside the user's other programs; never a folder the user picks,
; since the uninstaller removes it.
InstallDir "$LOCALAPPDATA\Programs\Orvanteel"
ShowInstDetails hide
ShowUninstDetails hide
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1029 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1029 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1029 "FileDescription" "Instalace programu ${PRODUCT}"
VIAddVersionKey /LANG=1029 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1029 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1029 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Průvodce nainstaluje ${PRODUCT} ${VERSION} jen pro vás, bez práv správce, do složky$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nBěžící pult se před instalací sám ukončí."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${DESK_EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Otevřít pult"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Czech"

; Ends a running desk the way its own page does (POST /quit on its port), then
; waits until its executable in the install folder can be written, which on
; Windows is when the process has gone. Sets $0 to "free" or "busy".
!macro DEFINE_END_RUNNING_DESK prefix
Function ${prefix}EndRunningDesk
  System::Call 'winhttp::WinHttpOpen(w "Orvanteel setup", i 1, p 0, p 0, i 0) p.r1'
  ${If} $1 P<> 0
    System::Call 'winhttp::WinHttpSetTimeouts(p r1, i 2000, i 2000, i 2000, i 2000)'
    System::Call 'winhttp::WinHttpConnect(p r1, w "127.0.0.1", i ${DESK_PORT}, i 0) p.r2'
    ${If} $2 P<> 0
      System::Call 'winhttp::WinHttpOpenRequest(p r2, w "POST", w "/quit", p 0, p 0, p 0, i 0) p.r3'
      ${If} $3 P<> 0
        System::Call 'winhttp::WinHttpSendRequest(p r3, p 0, i 0, p 0, i 0, i 0, p 0) i.r4'
        ${If} $4 <> 0
          System::Call 'winhttp::WinHttpReceiveResponse(p r3, p 0) i.r4'
          DetailPrint "Běžící pult byl požádán o ukončení."
        ${EndIf}
        System::Call 'winhttp::WinHttpCloseHandle(p r3)'
      ${EndIf}
      System::Call 'winhttp::WinHttpCloseHandle(p r2)'
    ${EndIf}
    System::Call 'winhttp::WinHttpCloseHandle(p r1)'
  ${EndIf}

  StrCpy $0 "free"
  StrCpy $1 0
  ${DoWhile} ${FileExists} "$INSTDIR\${DESK_EXE}"
    ClearErrors
    FileOpen $2 "$INSTDIR\${DESK_EXE}" a
    ${IfNot} ${Errors}
      FileClose $2
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= ${FREE_WAIT_STEPS}
      StrCpy $0 "busy"
      ${Break}
    ${EndIf}
    Sleep 100
  ${Loop}
FunctionEnd
!macroend
!insertmacro DEFINE_END_RUNNING_DESK ""
!insertmacro DEFINE_END_RUNNING_DESK "un."

Section "${PRODUCT}"
  SetShellVarContext current
  Call EndRunningDesk
  ${If} $0 == "busy"
    MessageBox MB_OK|MB_ICONSTOP "Pult ${PRODUCT} se nepodařilo ukončit a jeho soubor je stále používán:$\r$\n$INSTDIR\${DESK_EXE}$\r$\n$\r$\nUkončete ho tlačítkem na stránce pultu a spusťte instalaci znovu." /SD IDOK
    Abort "Instalace byla přerušena: pult stále běží."
  ${EndIf}

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${DESK_EXE}" "${EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${DESK_EXE}" "" "$INSTDIR\${DESK_EXE}" 0 \
    SW_SHOWNORMAL "" "Ovládací pult světel Orvanteel"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${DESK_EXE}"
  ; Quoted: profile folders have spaces.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMajor" ${EXE_VERSION_1}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMinor" ${EXE_VERSION_2}

  ; Started once as a login start would, so that its login entry and link
  ; handler name the installed executable.
  Exec '"$INSTDIR\${DESK_EXE}" --background'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.EndRunningDesk
  ${If} $0 == "busy"
    MessageBox MB_OK|MB_ICONSTOP "Pult ${PRODUCT} se nepodařilo ukončit a jeho soubor je stále používán:$\r$\n$INSTDIR\${DESK_EXE}$\r$\n$\r$\nUkončete ho tlačítkem na stránce pultu a spusťte odinstalaci znovu." /SD IDOK
    Abort "Odinstalace byla přerušena: pult stále běží."
  ${EndIf}
  ; The desk removes what it registered itself; a missing executable leaves
  ; that to us.
  ${If} ${FileExists} "$INSTDIR\${DESK_EXE}"
    ExecWait '"$INSTDIR\${DESK_EXE}" --uninstall-registration'
  ${Else}
    DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Orvanteel"
    DeleteRegKey HKCU "Software\Classes\orvanteel"
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${DESK_EXE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only the install folder, and only when empty: the user's data lives
  ; elsewhere (%APPDATA%\orvanteel, %LOCALAPPDATA%\Orvanteel) and stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; The uninstaller runs as a copy of itself in the temporary folder, which
; cannot delete itself: right before its window closes, a hidden command
; interpreter is told to remove that copy and its folder (only when empty)
; two seconds later, when this process has gone.
Function un.onUninstSuccess
  ${If} $EXEDIR != $INSTDIR
    ExecShell "open" "$SYSDIR\cmd.exe" '/c ping -n 3 127.0.0.1 >nul & del /f /q "$EXEPATH" & rmdir "$EXEDIR"' SW_HIDE
  ${EndIf}
FunctionEnd
