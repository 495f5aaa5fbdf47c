# The Debian package: `cpack` in the build directory writes
# zorvantic_<version>_<arch>.deb with the executable, its menu entry and icons
# under /usr. Library dependencies come from dpkg-shlibdeps (dpkg-dev); the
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

include(CPack)
