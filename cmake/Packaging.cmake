# `make package`: the Debian package of the installed tree (prefix /usr). Its dependencies are
# what dpkg-shlibdeps finds the programs linked against; the Qt platform plugin for X11 comes
# with libqt6gui6 and the SVG plugins with libqt6svg6, both among those. The plugin for Wayland
# is loaded, never linked, so it is named here: without it the interface would need XWayland.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "middle mouse button for trackpads and multi-touch mice")
# The extended description's lines stay within 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
  "Tavrin turns the one gesture chosen per device kind into a middle click in
the application under the pointer: on a trackpad a three-finger click, a
three- or four-finger tap or a force click; on a Magic Mouse a three-finger
click or tap, a click in the centre or a two-finger click. It lives in the
panel's tray.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brackwell <tavrin@brackwell.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
# The programs without their debugging symbols; the build tree keeps them.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, dbus-user-session | dbus-x11, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/deb/postinst ${PROJECT_SOURCE_DIR}/cmake/deb/prerm
  ${PROJECT_SOURCE_DIR}/cmake/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)
