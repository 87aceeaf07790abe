; The Windows installer of Vantrel_Tool, built by scripts/windows.sh:
;   makensis -DPRODUCT_NSH=NSH -DICON=FILE -DFILES=NSH -DOUT_FILE=EXE
;            [-DSIGN_UNINSTALLER=SCRIPT] [-DCOMPRESSOR=...] installer.nsi
; PRODUCT_NSH defines the version and the company (CMake writes it); FILES
; lists the files of the zip's folder for installing and removing them
; (macros InstallFiles and RemoveFiles).
;
; Installs for the current user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Vantrel_Tool. The program keeps its language choice
; in languageConfig.ini in its working directory, so the shortcut starts it in
; %APPDATA%\Vantrel_Tool, a folder the user can write.

Unicode true
; A 64-bit installer: a 32-bit one cannot write the 64-bit view of the system.
Target amd64-unicode
; The release is packed small; a build for tests alone may ask for speed
; (-DCOMPRESSOR=zlib).
!ifndef COMPRESSOR
    !define COMPRESSOR "/SOLID lzma"
!endif
SetCompressor ${COMPRESSOR}
RequestExecutionLevel user
ManifestDPIAware true

!include "${PRODUCT_NSH}"
; -DSIGN_UNINSTALLER=SCRIPT: the uninstaller is signed as it is written
; into the installer (scripts/windows.sh signs the installer itself).
!ifdef SIGN_UNINSTALLER
    !uninstfinalize 'bash "${SIGN_UNINSTALLER}" "%1"'
!endif
!define PRODUCT "Vantrel_Tool"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SETTINGS_DIR "$APPDATA\${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "Software\${PRODUCT}" "InstallDir"

; The version block, as the programs carry theirs (the uninstaller too).
VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=0 "FileDescription" "Vantrel Tool ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${FILE_VERSION}"
VIAddVersionKey /LANG=0 "InternalName" "${PRODUCT}-setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${COPYRIGHT_YEAR} ${COMPANY}"
VIAddVersionKey /LANG=0 "OriginalFilename" "${PRODUCT}-${VERSION}-win64-setup.exe"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

; No "Nullsoft Install System" line above the buttons.
BrandingText " "

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "${FILES}"

; The window holds this mutex while it runs (app/RunningMark.cpp).
!define RUNNING_MUTEX "Vantrel_Tool.Running"
; Exit code of a silent run that changed nothing because a program of the
; folder runs.
!define EXIT_IN_USE 3

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The product's own pictures, drawn by tools/imagegen (NSIS's are not ours).
!define ARTWORK "${__FILEDIR__}\..\..\resources\installer"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${ARTWORK}\header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${ARTWORK}\header.bmp"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${ARTWORK}\welcome.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${ARTWORK}\welcome.bmp"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The installer speaks the system's language when it is one of these.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString ProgramRunning ${LANG_ENGLISH} \
    "Vantrel Tool is running. Close it (and vantrel-cli, if it runs), then choose Retry."
LangString ProgramRunning ${LANG_SIMPCHINESE} \
    "Vantrel Tool 正在运行。请关闭它（以及正在运行的 vantrel-cli），然后选择“重试”。"

; WaitUntilClosed: returns once no program of the folder runs; when the user
; cancels, or in a silent run, ends the installer or uninstaller before it
; changed anything. The window says so by its mutex; any program of the
; folder, an older window without the mutex or vantrel-cli, by the file
; Windows keeps from being written while it runs.
!macro WAIT_UNTIL_CLOSED UN
Function ${UN}ProgramRunning
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p.r0'
    ${If} $0 P<> 0
        System::Call 'kernel32::CloseHandle(p r0)'
        StrCpy $0 1
        Return
    ${EndIf}
    StrCpy $0 0
    ${ForEach} $1 1 2 + 1
        ${If} $1 = 1
            StrCpy $2 "$INSTDIR\${PRODUCT}.exe"
        ${Else}
            StrCpy $2 "$INSTDIR\vantrel-cli.exe"
        ${EndIf}
        ${If} ${FileExists} $2
            ClearErrors
            FileOpen $3 $2 a
            ${If} ${Errors}
                StrCpy $0 1
            ${Else}
                FileClose $3
            ${EndIf}
        ${EndIf}
    ${Next}
FunctionEnd

Function ${UN}WaitUntilClosed
    ${Do}
        Call ${UN}ProgramRunning
        ${If} $0 = 0
            Return
        ${EndIf}
        ${If} ${Silent}
            SetErrorLevel ${EXIT_IN_USE}
            Quit
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" IDRETRY retry
        SetErrorLevel ${EXIT_IN_USE}
        Quit
        retry:
    ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED ""
!insertmacro WAIT_UNTIL_CLOSED "un."

Function .onInit
    Call WaitUntilClosed
FunctionEnd

Function un.onInit
    Call un.WaitUntilClosed
FunctionEnd

Function StartProgram
    SetOutPath "${SETTINGS_DIR}"
    Exec '"$INSTDIR\${PRODUCT}.exe"'
FunctionEnd

Section "Install"
    ; The window may have been started while the pages were shown.
    Call WaitUntilClosed
    ; Over an earlier version: the same folder, the same entry, its files
    ; replaced and languageConfig.ini kept.
    SetOutPath "$INSTDIR"
    !insertmacro InstallFiles
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "${SETTINGS_DIR}"
    ; A shortcut starts its program in the output folder of its creation.
    SetOutPath "${SETTINGS_DIR}"
    CreateShortCut "${SHORTCUT}" "$INSTDIR\${PRODUCT}.exe" "" "$INSTDIR\${PRODUCT}.exe" 0
    SetOutPath "$INSTDIR"

    WriteRegStr HKCU "Software\${PRODUCT}" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PRODUCT}.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    Call un.WaitUntilClosed
    ; Only what the installer put there: a folder the user chose may hold
    ; other files, which stay.
    !insertmacro RemoveFiles
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$LOCALAPPDATA\Programs"

    Delete "${SHORTCUT}"
    Delete "${SETTINGS_DIR}\languageConfig.ini"
    RMDir "${SETTINGS_DIR}"

    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\${PRODUCT}"
    ; The uninstaller runs from a copy of itself in a folder of %TEMP%, which
    ; it cannot remove while it runs: Windows does at the next start.
    RMDir /REBOOTOK "$EXEDIR"
SectionEnd
