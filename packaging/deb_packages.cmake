# The two Debian packages, one per install component, made by `cpack --preset package`.
# dpkg-shlibdeps names the libraries each program links, so the console package depends on
# Qt Core, libcurl and simdjson alone, and the window package on Qt Gui and Widgets besides
# (Qt's GIF reader, which the branding animation needs, and the platform plug-ins come with
# libqt6gui6).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-downloader)
set(CPACK_PACKAGE_VENDOR "Velmora contributors")
set(CPACK_PACKAGE_CONTACT "Velmora contributors <packaging@velmora.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL window console)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SOURCE velmora-downloader)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME velmora-downloader)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS velmora-export)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION [[
download a shop's active products into CSV files
A desktop tool for the operator of an online shop. Given the shop's domain
and an administrator API key, it downloads every active product through
the shop's product search API, page by page on up to 200 parallel workers,
and writes one CSV row per product: its identifier and, in eight
languages, its name, short description and long description.

A page the shop refuses, for instance for too many requests, is tried
again after a wait of a minute, up to 15 times; pages that never succeed
are listed in a second CSV file. Every step shows in the window's
colour-coded log. The window speaks Polish.]])

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME velmora-export)
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION [[
download a shop's active products into CSV files, from cron or systemd
The console program of the Velmora API Downloader, for scheduled exports
on a machine with or without a display. It runs the same download as the
window program and writes the same two CSV files, byte for byte: every
active product of the shop, and the pages that failed every attempt.

It reads the API key from a file, the environment or a hidden prompt,
never from the command line, prints the run's lines on standard output,
and tells how the run ended by its exit code. Example systemd units are
in /usr/share/doc/velmora-export/examples.]])

include(CPack)
