# The Windows packages: `cpack` in the Windows build directory writes
# zorvantic-<version>-win64.zip (both executables, the read-me and the licence)
# and the installer zorvantic-<version>-win64.exe (NSIS). The installer puts
# the program in Program Files and a Start-menu entry whose program starts in
# the user's own data folder, %LOCALAPPDATA%\Zorvantic: the data file lives in
# the working directory, and Program Files is not writable.
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Zorvantic)
set(CPACK_PACKAGE_VENDOR "Zorvantic developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notebook for the memory addresses found in computer games")
set(CPACK_PACKAGE_FILE_NAME zorvantic-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Zorvantic)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Zorvantic)
set(CPACK_STRIP_FILES ON)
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
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# The entry starts the program with --from-menu, which makes the data
# folder on the first start and works there. Uninstalling takes the entry and
# the program away and leaves the data folder alone.
set(CPACK_NSIS_CREATE_ICONS_EXTRA [=[
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Zorvantic.lnk" "$INSTDIR\zorvantic.exe" "--from-menu" "$INSTDIR\zorvantic.exe" 0
]=])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [=[
  Delete "$SMPROGRAMS\$MUI_TEMP\Zorvantic.lnk"
]=])

include(CPack)
