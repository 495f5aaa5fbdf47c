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
string(APPEND CPACK_NSIS_DEFINES [=[
  !define MUI_FINISHPAGE_RUN "$INSTDIR\zorvantic.exe"
  !define MUI_FINISHPAGE_RUN_PARAMETERS "--from-menu"
  !define MUI_FINISHPAGE_RUN_TEXT "Run Zorvantic"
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
file(WRITE ${CMAKE_BINARY_DIR}/nsis/NSIS.template.in "${nsis_template}")
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis)
# The entry starts the program with --from-menu, which makes the data
# folder on the first start and works there. Uninstalling takes the entry and
# the program away and leaves the data folder alone.
# The command prompt's script goes only into the installer: in the zip,
# zrvtool.exe sits where the user unpacked it.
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
  DeleteRegKey SHCTX "Software\Zorvantic developers\Zorvantic"
  DeleteRegKey /ifempty SHCTX "Software\Zorvantic developers"
]=])

include(CPack)
