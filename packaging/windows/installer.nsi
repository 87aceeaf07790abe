; The Windows installer of Vantrel_Tool, built by scripts/windows.sh in two
; passes of this script:
;   makensis -DUNINSTALLER_ONLY -DPRODUCT_NSH=NSH -DICON=FILE -DFILES=NSH
;            -DOUT_FILE=WRITER.exe installer.nsi
; makes a program that only writes uninstall.exe beside itself, with the
; uninstaller's own version block (NSIS gives an uninstaller the resources of
; the installer that writes it); the build runs it (under Wine) and signs what
; it wrote, and then
;   makensis -DUNINSTALLER=uninstall.exe -DPRODUCT_NSH=NSH -DICON=FILE
;            -DFILES=NSH -DOUT_FILE=EXE [-DCOMPRESSOR=...] installer.nsi
; makes the installer, which installs that file as it is.
; PRODUCT_NSH defines the version and the company (CMake writes it); FILES
; lists the files of the zip's folder for installing and removing them
; (macros InstallFiles, RemoveFiles, WriteFileList and IsShipped).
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
!define PRODUCT "Vantrel_Tool"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SETTINGS_DIR "$APPDATA\${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define DESKTOP_SHORTCUT "$DESKTOP\${PRODUCT}.lnk"
; "Open with" for firmware packages: a class of our own that .bin lists
; among its programs, never the default program of so common an extension.
!define PROG_ID "${PRODUCT}.FirmwarePackage"
!define CLASSES "Software\Classes"
; What the installer put in the folder, one path per line: the next one
; removes those it does not ship itself.
!define FILE_LIST "installed-files.txt"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "Software\${PRODUCT}" "InstallDir"

; The version block, as the programs carry theirs; the first pass's is the
; uninstaller's.
!ifdef UNINSTALLER_ONLY
    !define FILE_DESCRIPTION "${PRODUCT} ${VERSION} uninstaller"
    !define INTERNAL_NAME "uninstall"
    !define ORIGINAL_FILENAME "uninstall.exe"
!else
    !ifndef UNINSTALLER
        !error "UNINSTALLER must name the uninstall.exe that the first pass wrote"
    !endif
    !define FILE_DESCRIPTION "Vantrel Tool ${VERSION} setup"
    !define INTERNAL_NAME "${PRODUCT}-setup"
    !define ORIGINAL_FILENAME "${PRODUCT}-${VERSION}-win64-setup.exe"
    ; This pass has the uninstaller's code but writes no uninstaller.
    !pragma warning disable 6020
!endif
VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=0 "FileDescription" "${FILE_DESCRIPTION}"
VIAddVersionKey /LANG=0 "FileVersion" "${FILE_VERSION}"
VIAddVersionKey /LANG=0 "InternalName" "${INTERNAL_NAME}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${COPYRIGHT_YEAR} ${COMPANY}"
VIAddVersionKey /LANG=0 "OriginalFilename" "${ORIGINAL_FILENAME}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

; No "Nullsoft Install System" line above the buttons.
BrandingText " "

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "TextFunc.nsh"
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
; Their twins for screens of 144 DPI and more, chosen at run time.
!define MUI_CUSTOMFUNCTION_GUIINIT ChooseArtwork
!define MUI_CUSTOMFUNCTION_UNGUIINIT un.ChooseArtwork
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
; An optional desktop shortcut, offered on the last page.
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(DesktopShortcut)"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION CreateDesktopShortcut
; Over an older version the welcome page says which.
!define MUI_WELCOMEPAGE_TEXT "$(MUI_TEXT_WELCOME_INFO_TEXT)$UpgradeLine"

Var OldVersion
Var UpgradeLine

!insertmacro MUI_PAGE_WELCOME
; The project's licence and the third-party notices.
!insertmacro MUI_PAGE_LICENSE "${__FILEDIR__}\licence.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The installer speaks the system's language when it is one of these.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString DesktopShortcut ${LANG_ENGLISH} "Put a shortcut on the desktop"
LangString DesktopShortcut ${LANG_SIMPCHINESE} "在桌面上创建快捷方式"
LangString UpgradingFrom ${LANG_ENGLISH} \
    "This computer has Vantrel_Tool $OldVersion: Setup upgrades it to ${VERSION}, and the language you chose stays."
LangString UpgradingFrom ${LANG_SIMPCHINESE} \
    "这台电脑上已安装 Vantrel_Tool $OldVersion：安装程序会将其升级到 ${VERSION}，所选语言保持不变。"
LangString PackageType ${LANG_ENGLISH} "Vantrel gimbal firmware package"
LangString PackageType ${LANG_SIMPCHINESE} "Vantrel 云台固件包"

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
            Goto refused
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" IDRETRY retry
        refused:
        !if "${UN}" == "un."
            Call un.ForgetCopy
        !endif
        SetErrorLevel ${EXIT_IN_USE}
        Quit
        retry:
    ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED ""
!insertmacro WAIT_UNTIL_CLOSED "un."

; ChooseArtwork: on a screen of 144 DPI or more (150 %), the pictures drawn
; for it, in place of those MUI has just put into $PLUGINSDIR (the header's
; already shown, the side picture's loaded by the welcome and finish pages).
; MUI stretches a picture to its control; at 96 and 144 DPI the files have
; the controls' sizes.
!define LOGPIXELSY 90
!macro CHOOSE_ARTWORK UN
Function ${UN}ChooseArtwork
    System::Call 'user32::GetDC(p 0) p.r0'
    System::Call 'gdi32::GetDeviceCaps(p r0, i ${LOGPIXELSY}) i.r1'
    System::Call 'user32::ReleaseDC(p 0, p r0)'
    ${If} $1 >= 144
        File "/oname=$PLUGINSDIR\modern-header.bmp" "${ARTWORK}\header-144.bmp"
        SetBrandingImage /IMGID=1046 /RESIZETOFIT "$PLUGINSDIR\modern-header.bmp"
        !if "${UN}" == ""
            File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${ARTWORK}\welcome-144.bmp"
        !endif
    ${EndIf}
FunctionEnd
!macroend
!insertmacro CHOOSE_ARTWORK ""
!insertmacro CHOOSE_ARTWORK "un."

Function .onInit
!ifdef UNINSTALLER_ONLY
    ClearErrors
    WriteUninstaller "$EXEDIR\uninstall.exe"
    ${If} ${Errors}
        SetErrorLevel 1
    ${Else}
        SetErrorLevel 0
    ${EndIf}
    Quit
!endif
    Call WaitUntilClosed
    ReadRegStr $OldVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
    StrCpy $UpgradeLine ""
    ${If} $OldVersion != ""
    ${AndIf} $OldVersion != "${VERSION}"
        StrCpy $UpgradeLine "$\r$\n$\r$\n$(UpgradingFrom)"
    ${EndIf}
FunctionEnd

; The option of the copy that removes the uninstaller run in place.
!define REMOVE_UNINSTALLER "/REMOVE-UNINSTALLER"
; How long that copy waits for the uninstaller to end, in 100-ms steps.
!define REMOVE_UNINSTALLER_STEPS 300

; un.RunsInPlace: $0 is 1 when the uninstaller runs from the installation
; folder ("_?="), not from the copy of itself it makes when started plainly.
Function un.RunsInPlace
    GetFullPathName /SHORT $1 "$EXEDIR"
    GetFullPathName /SHORT $2 "$INSTDIR"
    StrCpy $0 0
    ${If} $1 == $2
        StrCpy $0 1
    ${EndIf}
FunctionEnd

; un.ForgetCopy: a copy of the uninstaller runs from a folder of %TEMP%,
; which it cannot remove while it runs: Windows does at its next start.
Function un.ForgetCopy
    Call un.RunsInPlace
    ${If} $0 = 0
        Delete /REBOOTOK "$EXEPATH"
        RMDir /REBOOTOK "$EXEDIR"
    ${EndIf}
FunctionEnd

Function un.RemoveUninstaller
    ${For} $1 1 ${REMOVE_UNINSTALLER_STEPS}
        Delete "$INSTDIR\uninstall.exe"
        ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
            ${ExitFor}
        ${EndIf}
        Sleep 100
    ${Next}
    RMDir "$INSTDIR"
    RMDir "$LOCALAPPDATA\Programs"
    Call un.ForgetCopy
FunctionEnd

Function un.onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "${REMOVE_UNINSTALLER}" $1
    ${IfNot} ${Errors}
        Call un.RemoveUninstaller
        Quit
    ${EndIf}
    Call un.WaitUntilClosed
FunctionEnd

; IsInsideFolder: $2 is 1 when the listed path $1 names a file inside the
; installation folder (no drive, no root, no ".."), so that a damaged list
; cannot make the installer delete anything else.
Function IsInsideFolder
    StrCpy $2 0
    StrCmp $1 "" done
    StrCpy $3 $1 1
    StrCmp $3 "\" done
    StrCmp $3 "/" done
    StrCpy $4 0
    next:
        StrCpy $3 $1 2 $4
        StrCmp $3 "" inside
        StrCmp $3 ".." done
        StrCpy $3 $1 1 $4
        StrCmp $3 ":" done
        IntOp $4 $4 + 1
        Goto next
    inside:
    StrCpy $2 1
    done:
FunctionEnd

; RemoveStaleFiles: over an older build, removes the files it listed that
; this build does not ship, and their folders once empty, so that the
; programs load nothing of it.
Function RemoveStaleFiles
    ClearErrors
    FileOpen $0 "$INSTDIR\${FILE_LIST}" r
    ${If} ${Errors}
        Return
    ${EndIf}
    ${Do}
        ClearErrors
        FileRead $0 $1
        ${If} ${Errors}
            ${ExitDo}
        ${EndIf}
        ${TrimNewLines} $1 $1
        Call IsInsideFolder
        ${If} $2 = 1
            !insertmacro IsShipped $1 $2
            ${If} $2 = 0
                Delete "$INSTDIR\$1"
                ${GetParent} "$INSTDIR\$1" $3
                StrLen $4 "$INSTDIR"
                StrLen $5 $3
                ${DoWhile} $5 > $4
                    RMDir $3
                    ${GetParent} $3 $3
                    StrLen $5 $3
                ${Loop}
            ${EndIf}
        ${EndIf}
    ${Loop}
    FileClose $0
FunctionEnd

Function WriteFileList
    FileOpen $0 "$INSTDIR\${FILE_LIST}" w
    !insertmacro WriteFileList $0
    FileClose $0
FunctionEnd

Function CreateDesktopShortcut
    SetOutPath "${SETTINGS_DIR}"
    CreateShortCut "${DESKTOP_SHORTCUT}" "$INSTDIR\${PRODUCT}.exe" "" "$INSTDIR\${PRODUCT}.exe" 0
    SetOutPath "$INSTDIR"
FunctionEnd

Function StartProgram
    SetOutPath "${SETTINGS_DIR}"
    Exec '"$INSTDIR\${PRODUCT}.exe"'
FunctionEnd

Section "Install"
    ; The window may have been started while the pages were shown.
    Call WaitUntilClosed
    ; Over an earlier version: the same folder, the same entry, its files
    ; replaced, those only it shipped removed and languageConfig.ini kept.
    SetOutPath "$INSTDIR"
    Call RemoveStaleFiles
    ; The first pass ends in .onInit: it carries none of the files.
!ifndef UNINSTALLER_ONLY
    !insertmacro InstallFiles
    File "/oname=uninstall.exe" "${UNINSTALLER}"
!endif
    ; Last: an install that stopped half-way leaves the older list.
    Call WriteFileList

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
    ; In place ("_?="), so that the caller waits for the uninstaller and gets
    ; its exit status; started plainly it would hand its work to a copy of
    ; itself and end at once with 0.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
!if "${HOMEPAGE}" != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${HELP_LINK}"
!endif
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

    ; Open with: the window takes the package as its file dialog would.
    WriteRegStr HKCU "${CLASSES}\${PROG_ID}" "" "$(PackageType)"
    WriteRegStr HKCU "${CLASSES}\${PROG_ID}\DefaultIcon" "" '"$INSTDIR\${PRODUCT}.exe",0'
    WriteRegStr HKCU "${CLASSES}\${PROG_ID}\shell\open\command" "" \
        '"$INSTDIR\${PRODUCT}.exe" "%1"'
    WriteRegStr HKCU "${CLASSES}\.bin\OpenWithProgids" "${PROG_ID}" ""
    WriteRegStr HKCU "${CLASSES}\Applications\${PRODUCT}.exe\SupportedTypes" ".bin" ""
    ; Explorer reads the associations again.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
    Call un.WaitUntilClosed
    ; Only what the installer put there: a folder the user chose may hold
    ; other files, which stay.
    !insertmacro RemoveFiles
    Call un.RunsInPlace
    ${If} $0 = 1
        ; It is the uninstall.exe it would remove, which Windows keeps while
        ; it runs: a copy of it in %TEMP% removes it, and the folder, once
        ; this one has ended and its caller has its exit status.
        GetTempFileName $0
        Delete $0
        CreateDirectory $0
        ClearErrors
        CopyFiles /SILENT "$EXEPATH" "$0\Un.exe"
        ${IfNot} ${Errors}
            Exec '"$0\Un.exe" /S ${REMOVE_UNINSTALLER} _?=$INSTDIR'
        ${EndIf}
        ${If} ${Errors}
            ; No copy: Windows removes them at its next start.
            Delete "$0\Un.exe"
            RMDir $0
            Delete /REBOOTOK "$INSTDIR\uninstall.exe"
            RMDir /REBOOTOK "$INSTDIR"
        ${EndIf}
    ${Else}
        Delete "$INSTDIR\uninstall.exe"
        RMDir "$INSTDIR"
        RMDir "$LOCALAPPDATA\Programs"
    ${EndIf}

    Delete "${SHORTCUT}"
    Delete "${DESKTOP_SHORTCUT}"
    Delete "${SETTINGS_DIR}\languageConfig.ini"
    RMDir "${SETTINGS_DIR}"
    ; The traces the programs kept (their own folders); the rest of their
    ; data folders, vantrel-cli's records waiting to be sent, stays.
    RMDir /r "$LOCALAPPDATA\${PRODUCT}\traces"
    RMDir "$LOCALAPPDATA\${PRODUCT}"
    RMDir /r "$LOCALAPPDATA\vantrel-cli\traces"
    RMDir "$LOCALAPPDATA\vantrel-cli"

    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\${PRODUCT}"
    ; Open with, and nothing else of .bin: other programs may list themselves.
    DeleteRegValue HKCU "${CLASSES}\.bin\OpenWithProgids" "${PROG_ID}"
    DeleteRegKey /ifempty HKCU "${CLASSES}\.bin\OpenWithProgids"
    DeleteRegKey /ifempty HKCU "${CLASSES}\.bin"
    DeleteRegKey HKCU "${CLASSES}\${PROG_ID}"
    DeleteRegKey HKCU "${CLASSES}\Applications\${PRODUCT}.exe"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
    Call un.ForgetCopy
SectionEnd
