; The Windows setup program: Kestrix-Setup-<version>.exe, a 32-bit program that installs
;   - the 32-bit data source and its DLLs in <Windows>\twain_32\Kestrix\ (every Windows);
;   - on 64-bit Windows also the 64-bit data source in <Windows>\twain_64\Kestrix\;
;   - kestrix-scan and kestrix-sensor in <Program Files>\Kestrix\ (the 64-bit ones in x64\);
;   - the data folder <ProgramData>\Kestrix\TwainDS, shared by both sources, writable by users;
;   - the uninstaller and its entry in the system's program list.
; /S installs silently. The uninstaller removes the program files and keeps the practice's data
; (the data folder, and the work directories with their calibration in C:\Kestrix) unless asked:
; interactively it asks, silently only /REMOVEDATA removes them.
; Built by tools/package/setup.sh with: makensis -DVERSION=... -DSTAGE=... -DOUTFILE=...
Unicode true
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!define PRODUCT "Kestrix"
!define PUBLISHER "Varnel Medical Technology"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrix"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Kestrix"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tavrendel Kestrix Sensor TWAIN data source"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Kestrix setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Kestrix"
  SetShellVarContext all
  SetOutPath "$WINDIR\twain_32\Kestrix"
  File /r "${STAGE}\source32\*"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\tools32\*"
  ${If} ${RunningX64}
    ; The 64-bit files go to the 64-bit system's own folders, never to their 32-bit views.
    ${DisableX64FSRedirection}
    SetOutPath "$WINDIR\twain_64\Kestrix"
    File /r "${STAGE}\source64\*"
    SetOutPath "$INSTDIR\x64"
    File /r "${STAGE}\tools64\*"
    ${EnableX64FSRedirection}
  ${EndIf}

  ; The data folder both sources share; the users of the machine write their settings there.
  CreateDirectory "$APPDATA\Kestrix\TwainDS"
  nsExec::Exec '"$SYSDIR\icacls.exe" "$APPDATA\Kestrix" /grant *S-1-5-32-545:(OI)(CI)M /T /Q'
  Pop $0

  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kestrix TWAIN data source ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  SetRegView 32
SectionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  ; Exactly the files installed, then their folders when nothing else is left in them.
  ${DisableX64FSRedirection}
  !include "${STAGE}\uninstall-files.nsh"
  ${EnableX64FSRedirection}
  RMDir "$WINDIR\twain_32"
  RMDir "$WINDIR\twain_64"

  ; The practice's data stays unless asked for: its settings, registered work directories and
  ; their calibration cannot be made again by a new installation.
  StrCpy $1 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $2
  ${IfNot} ${Errors}
    StrCpy $1 1
  ${ElseIfNot} ${Silent}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Remove the practice's data too?$\n$\nThe Kestrix settings ($APPDATA\Kestrix) and the sensor work directories with their calibration (C:\Kestrix) would be deleted." IDNO keep
    StrCpy $1 1
    keep:
  ${EndIf}
  ${If} $1 == 1
    RMDir /r "$APPDATA\Kestrix"
    RMDir /r "C:\Kestrix"
  ${EndIf}

  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  SetRegView 32
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
