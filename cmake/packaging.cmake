# Debian packages (cpack -G DEB, or scripts/package), one per install component:
#   shelfmirror-cli       the command-line program, its man page, the icon and the marker of an
#                         installed layout (no Qt)
#   shelfmirror           the desktop app; depends on shelfmirror-cli for the shared files
#   shelfmirror-services  maker-service and market-sim with the simulator's items
# Dependencies come from the shared libraries the programs are linked with (dpkg-shlibdeps);
# binaries are stripped. Each package carries the copyright file and a changelog.

set(SHELF_PACKAGE_CONTACT "Shelf Mirror developers <shelfmirror@example.org>")
set(SHELF_PACKAGE_COMPONENTS cli services)
if(TARGET shelfmirror)
  list(APPEND SHELF_PACKAGE_COMPONENTS app)
endif()

# The changelog's date is that of the build, or SOURCE_DATE_EPOCH for a reproducible one.
string(TIMESTAMP SHELF_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/changelog.in ${CMAKE_BINARY_DIR}/package/changelog
               @ONLY)
set(changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${SHELF_GZIP} -9nc ${CMAKE_BINARY_DIR}/package/changelog > ${changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog)
add_custom_target(package_changelog ALL DEPENDS ${changelog})

set(SHELF_PACKAGE_NAME_cli shelfmirror-cli)
set(SHELF_PACKAGE_NAME_app shelfmirror)
set(SHELF_PACKAGE_NAME_services shelfmirror-services)
foreach(component ${SHELF_PACKAGE_COMPONENTS})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SHELF_PACKAGE_NAME_${component}}
          COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME shelfmirror)
set(CPACK_PACKAGE_VENDOR "Shelf Mirror developers")
set(CPACK_PACKAGE_CONTACT "${SHELF_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${SHELF_PACKAGE_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE shelfmirror)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://shelfmirror.example.org/")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME shelfmirror-cli)
set(CPACK_COMPONENT_CLI_DESCRIPTION
"copy shop listings into seller-tool data packages (command line)
Shelf Mirror takes the address of an item, of a shop's category page or of
a whole shop, collects every item (title, prices, SKUs, properties,
descriptions, pictures) and writes a data package that the marketplace's
seller tool imports: one GBK CSV file plus a picture folder.

This package holds the headless program shelfmirror-cli and the files the
desktop application shares with it.")

set(CPACK_DEBIAN_APP_PACKAGE_NAME shelfmirror)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION x11)
set(CPACK_COMPONENT_APP_DEPENDS cli)
# Qt's own texts (standard buttons, file dialogs) in Chinese, as the app shows them.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_COMPONENT_APP_DESCRIPTION
"copy shop listings into seller-tool data packages (desktop)
Shelf Mirror takes the address of an item, of a shop's category page or of
a whole shop, collects every item and writes a data package that the
marketplace's seller tool imports.

This package holds the desktop application, built on Qt 6.")

set(CPACK_DEBIAN_SERVICES_PACKAGE_NAME shelfmirror-services)
set(CPACK_COMPONENT_SERVICES_DESCRIPTION
"maker service and offline marketplace simulator for Shelf Mirror
maker-service serves credential pools, category archives and
missing-category reports to Shelf Mirror. market-sim plays every
marketplace host on loopback from a deterministic world, for tests and
offline demonstrations, and starts maker-service beside itself.")

include(CPack)
