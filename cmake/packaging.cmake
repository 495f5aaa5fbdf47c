# The Debian package: `cpack` in the build directory writes
# zorvantic_<version>_<arch>.deb with the executables, their manual pages, the
# menu entry and icons, the copyright file and the changelog under /usr. Library dependencies come from dpkg-shlibdeps (dpkg-dev); the
# ones it cannot see from the executable are named here.
set(ZRV_PACKAGE_MAINTAINER "Zorvantic developers <dev@zorvantic.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvantic)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notebook for the memory addresses found in computer games")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Zorvantic keeps one entry per game: the game's name and the memory addresses
found in it. Entries are paged one at a time and saved to the data file
ZRV32.dll in the directory the program is started in.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZRV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The face the controls are drawn in is found through fontconfig at run time,
# out of dpkg-shlibdeps' sight. The X11 platform plugin Qt loads at start-up
# ships in libqt6gui6, which the libraries already pull in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
# Qt's Wayland platform plugin, for a Wayland session without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

# The licence, the changelog and the manual pages, compressed as Debian's
# policy asks: gzip -9, without the time stamp. zrvtool's page is the one
# help2man makes from its help (zrvtool/CMakeLists.txt), where the build
# runs the tool.
include(GNUInstallDirs)
set(zrv_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zorvantic)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright DESTINATION ${zrv_doc_dir})
set(zrv_docs ${PROJECT_SOURCE_DIR}/doc/changelog ${PROJECT_SOURCE_DIR}/doc/zorvantic.1)
if(ZRVTOOL_MANPAGE)
  list(APPEND zrv_docs ${ZRVTOOL_MANPAGE})
endif()
set(zrv_compressed)
foreach(source ${zrv_docs})
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/doc/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND zrv_compressed ${output})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${zrv_compressed})
if(ZRVTOOL_MANPAGE)
  add_dependencies(compressed_docs zrvtool_manpage)
endif()
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${zrv_doc_dir})
install(FILES ${CMAKE_BINARY_DIR}/doc/zorvantic.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(ZRVTOOL_MANPAGE)
  install(FILES ${CMAKE_BINARY_DIR}/doc/zrvtool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

include(CPack)
