# The Debian package: cpack in the build tree writes zifran_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zifran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Zifran <zifran@zifran.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "German desktop front end for a PGP 2.6 style command line")
set(CPACK_PACKAGE_DESCRIPTION
    "Zifran collects files, recipients, keys and options in small windows (German
user interface), composes PGP 2.6 command lines from them and runs them in a
terminal window, where PGP asks for pass phrases itself. It comes with its
console and a PGP stand-in that does the work with GnuPG: GnuPG 1.4 (gpg1),
which reads the old keys and formats of PGP 2.6, or, in a PGP directory made
for it, GnuPG 2 with its agent, which also knows elliptic-curve keys.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The Qt and GLib libraries come from dpkg-shlibdeps; what is loaded or run at
# run time is named here: the X11 platform plugin, the SVG plugin for the bar's
# icons, the terminal for the console, and gpg1, without which the stand-in
# does nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, xterm | x-terminal-emulator, gnupg1")
# GnuPG 2 serves only directories made with --engine gnupg2; German button
# texts come from the Qt translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gpg (>= 2.2), gpg-agent (>= 2.2), qt6-translations-l10n")
include(CPack)
