# The Windows packages: `cpack` in the Windows build directory writes
# zorvantic-<version>-win64.zip (both executables, the read-me and the licence)
# and the installer zorvantic-<version>-win64.exe (NSIS). The installer puts
# the program in Program Files and a Start-menu entry whose program starts in
# the user's own data folder, %LOCALAPPDATA%\Zorvantic: the data file lives in
# the working directory, and Program Files is not writable. A second entry
# opens a command prompt in that folder with zrvtool on its PATH.
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Zorvantic)
set(CPACK_PACKAGE_VENDOR "Zorvantic developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notebook for the memory addresses found in computer games")
set(CPACK_PACKAGE_FILE_NAME zorvantic-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Zorvantic)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Zorvantic)
set(CPACK_STRIP_FILES ON)
# A SHA-256 list next to each package, for checking a download: the packages are not signed.
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The NSIS commands below go to the installer script as written.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

foreach(name LICENSE LICENSE.txt COPYING COPYING.txt)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${name})
    configure_file(${PROJECT_SOURCE_DIR}/${name} ${CMAKE_BINARY_DIR}/LICENSE.txt NEWLINE_STYLE CRLF @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
    set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)
    break()
  endif()
endforeach()
if(NOT CPACK_RESOURCE_FILE_LICENSE)
  set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
endif()

set(CPACK_NSIS_PACKAGE_NAME Zorvantic)
set(CPACK_NSIS_DISPLAY_NAME "Zorvantic ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/icons/zorvantic.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/app/icons/zorvantic.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME zorvantic.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# A 64-bit installer for the 64-bit program (it also runs under a wine that
# has no 32-bit half).
# The Finish page offers a first start, as the Start-menu entry starts it,
# and says what the Start menu holds; the uninstaller's confirm page says
# what it leaves. The branding line names the program, not NSIS (given here:
# CPACK_NSIS_BRANDING_TEXT comes with a /TRIM that the Linux makensis refuses).
set(CPACK_NSIS_DEFINES "
  Target amd64-unicode
  BrandingText \"Zorvantic ${PROJECT_VERSION}\"
")
# Neither the installer nor the uninstaller touches a file while the program
# runs (zorvantic.exe holds ZRV_RUNNING_MUTEX then): they ask the user to close
# it, again at each Retry. Another account's mutex is seen as refused
# (ERROR_ACCESS_DENIED). A silent run gives up at once with exit status 3.
string(APPEND CPACK_NSIS_DEFINES "
  !define ZRV_RUNNING_MUTEX \"${ZRV_RUNNING_MUTEX}\"
")
string(APPEND CPACK_NSIS_DEFINES [=[
  !macro ZrvWaitWhileRunning
    zrv_running:
      System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${ZRV_RUNNING_MUTEX}") p .r0 ?e'
      Pop $1
      IntPtrCmp $0 0 zrv_no_handle zrv_held zrv_held
    zrv_held:
      System::Call 'kernel32::CloseHandle(p r0)'
      Goto zrv_ask
    zrv_no_handle:
      StrCmp $1 5 zrv_ask zrv_closed
    zrv_ask:
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Zorvantic is running. Close it, then press Retry." /SD IDCANCEL IDRETRY zrv_running
      SetErrorLevel 3
      Quit
    zrv_closed:
  !macroend
]=])
# The installer runs elevated, so the Finish page starts the program through
# Explorer, which starts it as the user signed in to the desktop, with that
# user's %LOCALAPPDATA%: Explorer opens the program's Start-menu entry, or a
# shortcut like it in the install folder when the user chose no entries.
string(APPEND CPACK_NSIS_DEFINES [=[
  !define MUI_FINISHPAGE_RUN
  !define MUI_FINISHPAGE_RUN_FUNCTION ZrvRunAsUser
  !define MUI_FINISHPAGE_RUN_TEXT "Run Zorvantic"
  Function ZrvRunAsUser
    StrCpy $0 "$SMPROGRAMS\$STARTMENU_FOLDER\Zorvantic.lnk"
    IfFileExists $0 zrv_start
    StrCpy $0 "$INSTDIR\Zorvantic.lnk"
    ClearErrors
    CreateShortCut $0 "$INSTDIR\zorvantic.exe" "--from-menu" "$INSTDIR\zorvantic.exe" 0
    IfErrors zrv_failed
  zrv_start:
    ClearErrors
    Exec '"$WINDIR\explorer.exe" "$0"'
    IfErrors zrv_failed 0
    Return
  zrv_failed:
    MessageBox MB_OK|MB_ICONEXCLAMATION "Zorvantic could not be started. Start it from the Start menu or from $INSTDIR."
  FunctionEnd
  !define MUI_FINISHPAGE_TEXT "Zorvantic is installed. The Start menu has Zorvantic, the notebook, and Zorvantic command prompt: a command prompt in your notebook folder where zrvtool runs."
  !define MUI_UNCONFIRMPAGE_TEXT_TOP "Zorvantic will be uninstalled from the folder below. Your notebooks are kept: the data folder %LOCALAPPDATA%\Zorvantic and every data file stay as they are."
]=])
# The same version's installer run again offers to repair it by installing
# it over itself; another version's offers to uninstall that first. CMake's
# own installer script asks of any version to uninstall "the old version", so
# its question is replaced in a copy that CPack finds first.
set(nsis_template_in ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
file(READ ${nsis_template_in} nsis_template)
set(nsis_question [=[
  MessageBox MB_YESNOCANCEL|MB_ICONEXCLAMATION \
  "@CPACK_NSIS_PACKAGE_NAME@ is already installed. $\n$\nDo you want to uninstall the old version before installing the new one?" \
  /SD IDYES IDYES uninst IDNO inst
  Abort
]=])
set(nsis_our_question [=[
  ReadRegStr $1 HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@" "DisplayVersion"
  StrCmp $1 "@CPACK_PACKAGE_VERSION@" 0 other_version
  MessageBox MB_OKCANCEL|MB_ICONQUESTION \
  "@CPACK_NSIS_PACKAGE_NAME@ @CPACK_PACKAGE_VERSION@ is already installed.$\n$\nRepair or reinstall it? It is installed again over itself; your notebooks are kept." \
  /SD IDOK IDOK inst
  Abort
other_version:
  MessageBox MB_YESNOCANCEL|MB_ICONEXCLAMATION \
  "@CPACK_NSIS_PACKAGE_NAME@ $1 is installed.$\n$\nUninstall it before installing @CPACK_NSIS_PACKAGE_NAME@ @CPACK_PACKAGE_VERSION@? Your notebooks are kept." \
  /SD IDYES IDYES uninst IDNO inst
  Abort
]=])
string(FIND "${nsis_template}" "${nsis_question}" nsis_at)
if(nsis_at EQUAL -1)
  message(FATAL_ERROR "${nsis_template_in} no longer asks \"Do you want to uninstall the old version\" as "
                      "cmake/packaging-windows.cmake knows it; update the question it puts in its place")
endif()
string(REPLACE "${nsis_question}" "${nsis_our_question}" nsis_template "${nsis_template}")
foreach(nsis_init "Function .onInit\n" "Function un.onInit\n")
  string(FIND "${nsis_template}" "${nsis_init}" nsis_at)
  if(nsis_at EQUAL -1)
    message(FATAL_ERROR "${nsis_template_in} has no \"${nsis_init}\" for cmake/packaging-windows.cmake "
                        "to ask there whether the program runs")
  endif()
  string(REPLACE "${nsis_init}" "${nsis_init}  !insertmacro ZrvWaitWhileRunning\n" nsis_template "${nsis_template}")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/nsis/NSIS.template.in "${nsis_template}")
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis)
# The entry starts the program with --from-menu, which makes the data
# folder on the first start and works there. Uninstalling takes the entry and
# the program away and leaves the data folder alone.
# The command prompt's script goes only into the installer: in the zip,
# zrvtool.exe sits where the user unpacked it.
# Asked once more before the files: the program may have been started while
# the installer's pages were on screen.
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS [=[
  !insertmacro ZrvWaitWhileRunning
]=])
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  SetOutPath \"$INSTDIR\"
  File \"${PROJECT_SOURCE_DIR}/app/windows/zrvtool-prompt.cmd\"
")
set(CPACK_NSIS_CREATE_ICONS_EXTRA [=[
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Zorvantic.lnk" "$INSTDIR\zorvantic.exe" "--from-menu" "$INSTDIR\zorvantic.exe" 0
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Zorvantic command prompt.lnk" "$SYSDIR\cmd.exe" '/k "$INSTDIR\zrvtool-prompt.cmd"' "$SYSDIR\cmd.exe" 0
]=])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [=[
  Delete "$SMPROGRAMS\$MUI_TEMP\Zorvantic.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\Zorvantic command prompt.lnk"
]=])
# CMake's script removes its key under the vendor's, not the vendor's own.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
  Delete "$INSTDIR\zrvtool-prompt.cmd"
  Delete "$INSTDIR\Zorvantic.lnk"
  DeleteRegKey SHCTX "Software\Zorvantic developers\Zorvantic"
  DeleteRegKey /ifempty SHCTX "Software\Zorvantic developers"
]=])

include(CPack)
