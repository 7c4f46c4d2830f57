; Installer of LirovaDek Sync for Windows, made with NSIS 3 (Debian's makensis) by the
; instalador_windows target, which passes:
;   PASTA   the program's folder (build-windows/LirovaDek Sync)
;   SAIDA   the installer to write
;   VERSAO  the program's version
;   ARQUIVOS an include file with the uninstaller's Delete and RMDir lines for that folder
;
;   ASSINAR  (optional) the command that signs a file in place, "%1" standing for the file: the
;            uninstaller and the installer are signed with it as makensis writes them
;
; For the current user, without administrator rights, into %LOCALAPPDATA%\Programs. The
; shortcuts start the program in %APPDATA%\LirovaDek Sync, where config_path.txt (and an older
; version's episodios_salvos.txt) live: never in the program's folder. The companion,
; lirovadek-vigilante.exe (the watchdog without a window), is always installed; the option
; "Vigiar também com a janela fechada" (ticked by default) starts it with the session, from a
; shortcut in the user's Startup folder, and at the end of the installation. `/S` installs
; silently, with the default choices.
Unicode true
; 64-bit stubs: the default 32-bit installer exits 0 under Wine and installs nothing.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!ifdef ASSINAR
  ; makensis runs these through the shell once it has written each file.
  !uninstfinalize '${ASSINAR}' = 0
  !finalize '${ASSINAR}' = 0
!endif

!define NOME "LirovaDek Sync"
!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\LirovaDekSync"
!define DADOS "$APPDATA\${NOME}"
!define VIGILANTE "lirovadek-vigilante.exe"
; The class of the companion's hidden window: WM_CLOSE on it ends the companion cleanly, as the
; session's end does (platform/, where the companion makes the window, names the same class).
!define CLASSE_VIGILANTE "LirovaDekVigilante"
!define ATALHO_INICIAR "$SMSTARTUP\${NOME} Vigilante.lnk"
; The station's guide, an HTML page in the program's folder that the browser opens by itself.
!define ATALHO_GUIA "$SMPROGRAMS\${NOME} - Guia da estação.lnk"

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
!define MUI_PAGE_CUSTOMFUNCTION_SHOW alargar_componentes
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

; The list of choices is narrower than the companion's choice's text, which it would cut. It takes
; the place of the label beside it too ("Selecione os componentes a instalar:", which the page's
; own text above already says), down to the line of the space required, so the whole text shows.
Function alargar_componentes
  System::Call '*(i, i, i, i) p .r0'
  System::Call 'user32::GetWindowRect(p $mui.ComponentsPage.ComponentsText, p r0)'
  System::Call 'user32::MapWindowPoints(p 0, p $mui.ComponentsPage, p r0, i 2)'
  System::Call '*$0(i .r1)'
  System::Call 'user32::GetWindowRect(p $mui.ComponentsPage.SpaceRequired, p r0)'
  System::Call 'user32::MapWindowPoints(p 0, p $mui.ComponentsPage, p r0, i 2)'
  System::Call '*$0(i, i .r5)'
  System::Call 'user32::GetWindowRect(p $mui.ComponentsPage.Components, p r0)'
  System::Call 'user32::MapWindowPoints(p 0, p $mui.ComponentsPage, p r0, i 2)'
  System::Call '*$0(i, i .r2, i .r3)'
  System::Free $0
  IntOp $3 $3 - $1
  IntOp $4 $5 - $2
  IntOp $4 $4 - 6
  ShowWindow $mui.ComponentsPage.ComponentsText ${SW_HIDE}
  ; SWP_NOZORDER | SWP_NOACTIVATE
  System::Call 'user32::SetWindowPos(p $mui.ComponentsPage.Components, p 0, i r1, i r2, i r3, i r4, i 0x14)'
FunctionEnd

; Ends every running companion (one per working folder) and waits until its process has gone,
; so that its files can be replaced or removed: WM_CLOSE to its window, then up to 10 s for the
; process to end. One that is still there then is stuck and is terminated; the partial of an
; episode it was downloading stays for the next start, as after a power cut.
; A companion of this install still starting (just started by the Startup folder or by an
; installer before this one) has no window yet, so it is found by its process's image,
; $INSTDIR\${VIGILANTE}, and waited for: up to 10 s for it to make its window (then ended as
; above) or to end (a second copy in one folder ends at once). One that does neither in that
; time is terminated: it has not yet started a download, which begins after the window.
!macro ENCERRAR_VIGILANTES un
; The first process of $INSTDIR\${VIGILANTE} found, in $R2 (a handle with SYNCHRONIZE and
; PROCESS_TERMINATE, to be closed) and $R1 (its id); $R2 is 0 when there is none.
Function ${un}processo_vigilante
  StrCpy $R2 0
  ; Room for 4,096 process ids.
  System::Alloc 16384
  Pop $R5
  System::Call 'psapi::EnumProcesses(p R5, i 16384, *i .R6) i .R7'
  ${If} $R7 <> 0
    IntOp $R6 $R6 / 4
    StrCpy $R7 0
    ${DoWhile} $R7 < $R6
      IntOp $R8 $R7 * 4
      IntPtrOp $R8 $R5 + $R8
      System::Call '*$R8(i .R1)'
      ; PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE
      System::Call 'kernel32::OpenProcess(i 0x00101001, i 0, i R1) p .R2'
      ${If} $R2 <> 0
        StrCpy $R3 ""
        System::Call 'kernel32::QueryFullProcessImageNameW(p R2, i 0, w .R3, *i ${NSIS_MAX_STRLEN}) i .R4'
        ; (== ignores case, as Windows' paths do.)
        ${If} $R4 <> 0
        ${AndIf} $R3 == "$INSTDIR\${VIGILANTE}"
          ${Break}
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p R2)'
        StrCpy $R2 0
      ${EndIf}
      IntOp $R7 $R7 + 1
    ${Loop}
  ${EndIf}
  System::Free $R5
FunctionEnd

Function ${un}encerrar_vigilantes
  StrCpy $R9 0
  ${Do}
    FindWindow $R0 "${CLASSE_VIGILANTE}"
    ${If} $R0 = 0
      ; None with its window: one of this install still starting?
      Call ${un}processo_vigilante
      ${IfThen} $R2 = 0 ${|} ${Break} ${|}
      DetailPrint "Esperando o vigilante que está iniciando (processo $R1)"
      StrCpy $R3 0
      ${Do}
        System::Call 'kernel32::WaitForSingleObject(p R2, i 100) i .R4'
        ${IfThen} $R4 = 0 ${|} ${Break} ${|}
        FindWindow $R0 "${CLASSE_VIGILANTE}"
        ${IfThen} $R0 <> 0 ${|} ${Break} ${|}
        IntOp $R3 $R3 + 1
      ${LoopUntil} $R3 >= 100
      ; Neither ended nor with its window after 10 s: stuck at its start.
      ${If} $R4 <> 0
      ${AndIf} $R0 = 0
        System::Call 'kernel32::TerminateProcess(p R2, i 1)'
        System::Call 'kernel32::WaitForSingleObject(p R2, i 5000)'
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p R2)'
    ${Else}
      System::Call 'user32::GetWindowThreadProcessId(p R0, *i .R1)'
      ; SYNCHRONIZE | PROCESS_TERMINATE
      System::Call 'kernel32::OpenProcess(i 0x00100001, i 0, i R1) p .R2'
      DetailPrint "Encerrando o vigilante em execução (processo $R1)"
      SendMessage $R0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
      ${If} $R2 <> 0
        System::Call 'kernel32::WaitForSingleObject(p R2, i 10000) i .R3'
        ${If} $R3 <> 0
          System::Call 'kernel32::TerminateProcess(p R2, i 1)'
          System::Call 'kernel32::WaitForSingleObject(p R2, i 5000)'
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p R2)'
      ${Else}
        Sleep 2000
      ${EndIf}
    ${EndIf}
    IntOp $R9 $R9 + 1
  ${LoopUntil} $R9 >= 8
FunctionEnd
!macroend
!insertmacro ENCERRAR_VIGILANTES ""
!insertmacro ENCERRAR_VIGILANTES "un."

Function abrir_programa
  ; The working folder of a started program is the current output path.
  SetOutPath "${DADOS}"
  Exec '"$INSTDIR\lirovadek-sync.exe"'
FunctionEnd

Section "${NOME} (programa)" secao_programa
  SectionIn RO
  ; Over an install whose companion is running: its .exe cannot be replaced while it runs.
  Call encerrar_vigilantes
  ; Left from an earlier install; made again below only with the option.
  Delete "${ATALHO_INICIAR}"
  SetOutPath "$INSTDIR"
  File /r "${PASTA}\*.*"
  WriteUninstaller "$INSTDIR\desinstalar.exe"

  CreateDirectory "${DADOS}"
  SetOutPath "${DADOS}"
  CreateShortcut "$SMPROGRAMS\${NOME}.lnk" "$INSTDIR\lirovadek-sync.exe" "" \
                 "$INSTDIR\lirovadek-sync.exe" 0
  CreateShortcut "${ATALHO_GUIA}" "$INSTDIR\guia-da-estacao.html"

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

; Last, once every file is in place. The companion does nothing until a folder is chosen in the
; window (it says "Selecione a pasta!" and checks again at each cycle), so starting it at once
; costs nothing, and a restart no longer costs the day's episode.
Section "Vigiar também com a janela fechada (inicia com o Windows)" secao_vigiar
  SetOutPath "${DADOS}"
  CreateShortcut "${ATALHO_INICIAR}" "$INSTDIR\${VIGILANTE}" "" "$INSTDIR\${VIGILANTE}" 0
  Exec '"$INSTDIR\${VIGILANTE}"'
SectionEnd

; Takes away the program's files and shortcuts, only those the installer put there: the
; per-user folder, with config_path.txt and the record of episodes, and the episodes stay.
Section "Uninstall"
  Call un.encerrar_vigilantes
  !include "${ARQUIVOS}"
  Delete "$INSTDIR\desinstalar.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NOME}.lnk"
  Delete "${ATALHO_GUIA}"
  Delete "$DESKTOP\${NOME}.lnk"
  Delete "${ATALHO_INICIAR}"
  DeleteRegKey HKCU "${CHAVE_DESINSTALAR}"
SectionEnd
