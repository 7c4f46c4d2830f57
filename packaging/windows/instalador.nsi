; Installer of LirovaDek Sync for Windows, made with NSIS 3 (Debian's makensis) by the
; instalador_windows target, which passes:
;   PASTA   the program's folder (build-windows/LirovaDek Sync)
;   SAIDA   the installer to write
;   VERSAO  the program's version
;   ARQUIVOS an include file with the uninstaller's Delete and RMDir lines for that folder
;
; For the current user, without administrator rights, into %LOCALAPPDATA%\Programs. The
; shortcuts start the program in %APPDATA%\LirovaDek Sync, where config_path.txt and
; episodios_salvos.txt live: never in the program's folder. `/S` installs silently.
Unicode true
; 64-bit stubs: the default 32-bit installer exits 0 under Wine and installs nothing.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

!include "MUI2.nsh"

!define NOME "LirovaDek Sync"
!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\LirovaDekSync"
!define DADOS "$APPDATA\${NOME}"

Name "${NOME}"
OutFile "${SAIDA}"
InstallDir "$LOCALAPPDATA\Programs\${NOME}"
BrandingText "${NOME} ${VERSAO}"
VIProductVersion "${VERSAO}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${NOME}"
VIAddVersionKey /LANG=1046 "CompanyName" "LirovaDek"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${NOME}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Copyright (c) 2026 LirovaDek"

!define MUI_ICON "${PASTA}\resources\favicon.ico"
!define MUI_UNICON "${PASTA}\resources\favicon.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o ${NOME} agora"
!define MUI_FINISHPAGE_RUN_FUNCTION abrir_programa

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Function abrir_programa
  ; The working folder of a started program is the current output path.
  SetOutPath "${DADOS}"
  Exec '"$INSTDIR\lirovadek-sync.exe"'
FunctionEnd

Section "${NOME} (programa)" secao_programa
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${PASTA}\*.*"
  WriteUninstaller "$INSTDIR\desinstalar.exe"

  CreateDirectory "${DADOS}"
  SetOutPath "${DADOS}"
  CreateShortcut "$SMPROGRAMS\${NOME}.lnk" "$INSTDIR\lirovadek-sync.exe" "" \
                 "$INSTDIR\lirovadek-sync.exe" 0

  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayName" "${NOME}"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "Publisher" "LirovaDek"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "URLInfoAbout" "https://lirovadek.com.br/"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\lirovadek-sync.exe"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "NoRepair" 1
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "EstimatedSize" ${TAMANHO_KB}
SectionEnd

Section "Atalho na área de trabalho" secao_atalho
  SetOutPath "${DADOS}"
  CreateShortcut "$DESKTOP\${NOME}.lnk" "$INSTDIR\lirovadek-sync.exe" "" \
                 "$INSTDIR\lirovadek-sync.exe" 0
SectionEnd

; Takes away the program's files and shortcuts, only those the installer put there: the
; per-user folder, with config_path.txt and the record of episodes, and the episodes stay.
Section "Uninstall"
  !include "${ARQUIVOS}"
  Delete "$INSTDIR\desinstalar.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NOME}.lnk"
  Delete "$DESKTOP\${NOME}.lnk"
  DeleteRegKey HKCU "${CHAVE_DESINSTALAR}"
SectionEnd
