; The installer: per user, with no administrator prompt, into the user's
; own programs folder. makensis gets VERSION, WIDTH (win64 or win32),
; STAGE (the folder with the files to install) and OUTFILE with -D.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

; The class of the program's hidden window, which a running copy has.
!define WINDOW_CLASS "Zam's SJIS/JIS Mojika Tool"
!define PUBLISHER "MOJIKA 開発者一同"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MOJIKA"

Name "MOJIKA ${VERSION}"
OutFile "${OUTFILE}"
; The folder that Windows itself gives per-user programs.
InstallDir "$LOCALAPPDATA\Programs\MOJIKA"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "MOJIKA ${VERSION}"
VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1041 "ProductName" "MOJIKA"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "FileDescription" "MOJIKA ${VERSION} セットアップ"
VIAddVersionKey /LANG=1041 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1041 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\mojika.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(RUN_TEXT)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The pages in the language of Windows' display: Japanese on a Japanese
; Windows, English on every other (the first language is the one taken when
; none matches).
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"
LangString RUN_TEXT ${LANG_ENGLISH} "Start MOJIKA"
LangString RUN_TEXT ${LANG_JAPANESE} "MOJIKA を起動する"
LangString STARTUP_SECTION ${LANG_ENGLISH} "Start MOJIKA when Windows starts"
LangString STARTUP_SECTION ${LANG_JAPANESE} "Windows の起動時に MOJIKA を開始する"
LangString SHORTCUT_TEXT ${LANG_ENGLISH} "Japanese code conversion (clipboard)"
LangString SHORTCUT_TEXT ${LANG_JAPANESE} "漢字コード変換 (クリップボード)"
LangString NEEDS_64_BIT ${LANG_ENGLISH} "This MOJIKA is for 64-bit Windows. Please use the 32-bit one (win32)."
LangString NEEDS_64_BIT ${LANG_JAPANESE} "この MOJIKA は 64 ビット版 Windows 用です。32 ビット版 (win32) をお使いください。"

; Set when a running copy was closed for the install, so that the install
; can start it again: an upgrade must not leave the user without the icon.
Var WasRunning

; Closes a running copy the way the program expects: WM_CLOSE to its window,
; on which it removes its icon and writes its settings. Waits, with a bound,
; for the window and then the files to be free.
!macro CLOSE_RUNNING un
Function ${un}CloseRunning
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    StrCpy $WasRunning 1
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    Sleep 100
    IntOp $1 $1 + 1
  ${LoopUntil} $1 >= 100
  ; The process ends a moment after its window; its file is free then.
  StrCpy $1 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\mojika.exe"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $2 "$INSTDIR\mojika.exe" a
    ${IfNot} ${Errors}
      FileClose $2
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $1 $1 + 1
  ${LoopUntil} $1 >= 100
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

Section "MOJIKA" SectionProgram
  SectionIn RO
  Call CloseRunning
  SetOutPath "$INSTDIR"
  File "${STAGE}\mojika.exe"
  File "${STAGE}\mojika-convert.exe"
  File "${STAGE}\README.ja.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\MOJIKA.lnk" "$INSTDIR\mojika.exe" "" "$INSTDIR\mojika.exe" 0 \
      SW_SHOWNORMAL "" "$(SHORTCUT_TEXT)"
  ; The settings (MOJIKA.INI in the Windows folder or in the user's
  ; application data) are the program's own: installing never touches them.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "MOJIKA"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\mojika.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "$(STARTUP_SECTION)" SectionStartup
  CreateShortcut "$SMSTARTUP\MOJIKA.lnk" "$INSTDIR\mojika.exe"
SectionEnd

; A later install without the choice takes the Startup shortcut away again.
Section "-startup off"
  ${IfNot} ${SectionIsSelected} ${SectionStartup}
    Delete "$SMSTARTUP\MOJIKA.lnk"
  ${EndIf}
SectionEnd

; Last of the install, once every file is in place: the copy that was
; closed comes back, as the user had it. Started with Exec, which does not
; wait; a second start from the finish page's choice ends at once.
Section "-restart"
  ${If} $WasRunning == 1
    Exec '"$INSTDIR\mojika.exe"'
  ${EndIf}
SectionEnd

Function .onInit
  SetShellVarContext current
!if "${WIDTH}" == "win64"
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "$(NEEDS_64_BIT)"
    Abort
  ${EndIf}
!endif
  ; The choice made last time is offered again; /STARTUP on the command
  ; line (for a silent install, /S) makes it.
  ${If} ${FileExists} "$SMSTARTUP\MOJIKA.lnk"
    !insertmacro SelectSection ${SectionStartup}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/STARTUP" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionStartup}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.CloseRunning
  Delete "$INSTDIR\mojika.exe"
  Delete "$INSTDIR\mojika-convert.exe"
  Delete "$INSTDIR\README.ja.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: anything the user put there stays.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\MOJIKA.lnk"
  Delete "$SMSTARTUP\MOJIKA.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; MOJIKA.INI stays, for a later install.
SectionEnd
