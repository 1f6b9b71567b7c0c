; The Windows installer: puts the chosen bundles into the folder every 64-bit VST 3 host scans and
; registers an uninstaller. scripts/package.sh passes VERSION, VERSION4 (four numbers), BUNDLES
; (the folder holding the eight .vst3 bundles) and OUTFILE.
;
; Silent use:  setup.exe /S [/KINDS=Input,Recorder,...]      uninstall.exe /S
; Without /KINDS a first install takes every kind and an upgrade keeps the kinds already there;
; after an install exactly the chosen kinds are present.
Unicode true
; A 64-bit program: a 32-bit Windows refuses to start it at all, and nothing is written there.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include "LogicLib.nsh"
!include "Sections.nsh"
!include "FileFunc.nsh"
!include "MUI2.nsh"

!define PRODUCT "VARNOLITH"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VARNOLITH"
!define PLUGIN_DIR "$COMMONFILES64\VST3\VARNOLITH"
!define VST3_DIR "$COMMONFILES64\VST3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PLUGIN_DIR}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} VST 3 plug-ins setup"

!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose the modules to install. They go to ${PLUGIN_DIR}, where every 64-bit VST 3 host finds them; modules left unticked are removed."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ComponentsLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The eight kinds: the bundle name's suffix and the module's name.
!macro ForEachKind MACRO
  !insertmacro ${MACRO} Input "INPUT"
  !insertmacro ${MACRO} Output "OUTPUT"
  !insertmacro ${MACRO} Summing "SUMMING"
  !insertmacro ${MACRO} Breakout "BREAKOUT"
  !insertmacro ${MACRO} Player "PLAYER"
  !insertmacro ${MACRO} Recorder "RECORDER"
  !insertmacro ${MACRO} FaderBank "FADER BANK"
  !insertmacro ${MACRO} Distributor "DISTRIBUTOR"
!macroend

Var createdVst3Dir

Section "-Prepare"
  ; The shared VST3 folder is removed on uninstall only if this product created it.
  StrCpy $createdVst3Dir 0
  ${IfNot} ${FileExists} "${VST3_DIR}\*.*"
    StrCpy $createdVst3Dir 1
  ${EndIf}
SectionEnd

; A kind's section replaces its whole bundle, so no file of an older version stays behind.
!macro KindSection KIND TITLE
  Section "${TITLE}" sec${KIND}
    RMDir /r "${PLUGIN_DIR}\Varnolith${KIND}.vst3"
    SetOutPath "${PLUGIN_DIR}\Varnolith${KIND}.vst3"
    File /r "${BUNDLES}/Varnolith${KIND}.vst3/*"
  SectionEnd
!macroend
!insertmacro ForEachKind KindSection

!define DESC_Input "Passes a multichannel bus through a smoothed gain."
!define DESC_Output "Passes a multichannel bus through a smoothed gain."
!define DESC_Summing "Adds up to 64 mono or stereo inputs into one output."
!define DESC_Breakout "Splits a multichannel input into mono outputs."
!define DESC_Player "Plays a WAV file in step with the host transport and sends sync messages."
!define DESC_Recorder "Records its input to a new 32-bit float WAV file."
!define DESC_FaderBank "Up to 64 independent strips, each with its own gain and mute."
!define DESC_Distributor "Copies its input to up to 64 output branches."
!macro KindDescription KIND TITLE
  !insertmacro MUI_DESCRIPTION_TEXT ${sec${KIND}} "${DESC_${KIND}}"
!macroend
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro ForEachKind KindDescription
!insertmacro MUI_FUNCTION_DESCRIPTION_END

!macro RemoveUnselected KIND TITLE
  ${IfNot} ${SectionIsSelected} ${sec${KIND}}
    RMDir /r "${PLUGIN_DIR}\Varnolith${KIND}.vst3"
  ${EndIf}
!macroend

Section "-Register"
  !insertmacro ForEachKind RemoveUnselected
  SetOutPath "$PROGRAMFILES64\${PRODUCT}"
  WriteUninstaller "$PROGRAMFILES64\${PRODUCT}\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} VST 3 plug-ins"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${PLUGIN_DIR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$PROGRAMFILES64\${PRODUCT}\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$PROGRAMFILES64\${PRODUCT}\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $createdVst3Dir == 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedVst3Folder" 1
  ${EndIf}
  ${GetSize} "${PLUGIN_DIR}" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!macro SetKindSelected KIND TITLE
  ${If} $R0 == 1
    !insertmacro SelectSection ${sec${KIND}}
  ${Else}
    !insertmacro UnselectSection ${sec${KIND}}
  ${EndIf}
!macroend

!macro KeepInstalled KIND TITLE
  ${IfNot} ${FileExists} "${PLUGIN_DIR}\Varnolith${KIND}.vst3\*.*"
    !insertmacro UnselectSection ${sec${KIND}}
  ${EndIf}
!macroend

; $R2 names a kind (or "all"); selects it, or sets the error flag.
!macro SelectNamed KIND TITLE
  ${If} $R2 == "${KIND}"
  ${OrIf} $R2 == "all"
    !insertmacro SelectSection ${sec${KIND}}
    StrCpy $R5 1
  ${EndIf}
!macroend
Function SelectKindByName
  StrCpy $R5 0
  !insertmacro ForEachKind SelectNamed
  ${If} $R5 == 0
    SetErrors
  ${EndIf}
FunctionEnd

; Selects exactly the kinds named in the comma-separated list $R1; false on an unknown name.
Function SelectKindList
  StrCpy $R0 0
  !insertmacro ForEachKind SetKindSelected
  StrCpy $R2 ""
  StrCpy $R3 0
  ${Do}
    StrCpy $R4 $R1 1 $R3
    ${If} $R4 == ","
    ${OrIf} $R4 == ""
      ${If} $R2 != ""
        ClearErrors
        Call SelectKindByName
        ${If} ${Errors}
          StrCpy $R1 $R2
          SetErrors
          Return
        ${EndIf}
      ${EndIf}
      StrCpy $R2 ""
      ${IfThen} $R4 == "" ${|} ${ExitDo} ${|}
    ${ElseIf} $R4 != " "
      StrCpy $R2 "$R2$R4"
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  ClearErrors
FunctionEnd

!macro CountSelected KIND TITLE
  ${If} ${SectionIsSelected} ${sec${KIND}}
    IntOp $R6 $R6 + 1
  ${EndIf}
!macroend
Function CountSelectedKinds
  StrCpy $R6 0
  !insertmacro ForEachKind CountSelected
FunctionEnd

Function .onInit
  SetRegView 64
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/KINDS=" $R1
  ${IfNot} ${Errors}
    Call SelectKindList
    ${If} ${Errors}
      MessageBox MB_ICONSTOP|MB_OK 'Unknown module "$R1" in /KINDS. Known: Input, Output, Summing, Breakout, Player, Recorder, FaderBank, Distributor, all.' /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${Else}
    ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $R0 != ""
      ; An upgrade: keep the kinds that are installed (all of them if none is left).
      !insertmacro ForEachKind KeepInstalled
      Call CountSelectedKinds
      ${If} $R6 == 0
        StrCpy $R0 1
        !insertmacro ForEachKind SetKindSelected
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Call CountSelectedKinds
  ${If} $R6 == 0
    MessageBox MB_ICONSTOP|MB_OK "No module chosen: nothing to install." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Function ComponentsLeave
  Call CountSelectedKinds
  ${If} $R6 == 0
    MessageBox MB_ICONEXCLAMATION|MB_OK "Choose at least one module."
    Abort
  ${EndIf}
FunctionEnd

!macro RemoveKind KIND TITLE
  RMDir /r "${PLUGIN_DIR}\Varnolith${KIND}.vst3"
!macroend

Section "Uninstall"
  SetRegView 64
  !insertmacro ForEachKind RemoveKind
  ; Only if empty: whatever else a user put there stays.
  RMDir "${PLUGIN_DIR}"
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedVst3Folder"
  ${If} $0 == 1
    RMDir "${VST3_DIR}"
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd
