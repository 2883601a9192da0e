; The Windows installer of shelfmirror-cli (scripts/windows-package, Debian's makensis).
; Installs for the current user without administrator rights. The layout is the installed one
; (bin\, share\locale\, share\shelfmirror\installed-layout), so the program keeps its options in
; %APPDATA%\shelfmirror rather than beside itself.
; Defines: VERSION, STAGE (the unpacked zip folder), MARKER (installed-layout), OUT (the .exe).

Unicode true
; A 64-bit installer for a 64-bit program (and one that 64-bit Wine runs in the tests).
Target amd64-unicode
!include "MUI2.nsh"

Name "青岚货架镜 命令行版 ${VERSION}"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\ShelfMirror"
RequestExecutionLevel user
SetCompressor /SOLID lzma

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section
  SetOutPath "$INSTDIR\bin"
  File "${STAGE}/shelfmirror-cli.exe"
  SetOutPath "$INSTDIR\share\locale\zh_CN\LC_MESSAGES"
  File "${STAGE}/locale/zh_CN/LC_MESSAGES/shelfmirror-cli.mo"
  SetOutPath "$INSTDIR\share\shelfmirror"
  File "${MARKER}"
  SetOutPath "$INSTDIR"
  File "${STAGE}/README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\bin\shelfmirror-cli.exe"
  Delete "$INSTDIR\share\locale\zh_CN\LC_MESSAGES\shelfmirror-cli.mo"
  Delete "$INSTDIR\share\shelfmirror\installed-layout"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\share\locale\zh_CN\LC_MESSAGES"
  RMDir "$INSTDIR\share\locale\zh_CN"
  RMDir "$INSTDIR\share\locale"
  RMDir "$INSTDIR\share\shelfmirror"
  RMDir "$INSTDIR\share"
  RMDir "$INSTDIR\bin"
  RMDir "$INSTDIR"
SectionEnd
