# What `cmake --install` puts in place (any prefix; DESTDIR honoured) and
# `cpack -G DEB` packs, as a Linux desktop application is installed:
#   bin/tolvar                  the launcher (src/launcher/tolvar): the local service, then the window
#   lib/tolvar/                 the program, its web-extensions, the local service with its npm
#                               packages and client-api (the build tree's src/ folder has this layout),
#                               the speech recogniser and the map's offline tiles (share/tiles)
#   share/applications/         the desktop entry, named for the application identifier,
#                               starting <prefix>/bin/tolvar
#   share/metainfo/             its AppStream metadata
#   share/icons/hicolor/<n>x<n>/apps/   the icons at 32, 128 and 256 pixels
# The installed files are only read: the user's data stays in $XDG_DATA_HOME/tolvar/.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(TOLVAR_APP_ID "com.moxalabs.tolvarai.desktop")
set(TOLVAR_APP_INSTALL_DIR "lib/tolvar")
set(TOLVAR_SCREENSHOT_URL "https://moxalabs.com/tolvar/screenshots/day.png" CACHE STRING
    "Address of the screenshot the AppStream metadata shows")
set(TOLVAR_PACKAGE_MAINTAINER "Tolvar developers <tolvar@moxalabs.com>" CACHE STRING
    "Maintainer field of the Debian package")

install(PROGRAMS "${CMAKE_SOURCE_DIR}/src/launcher/tolvar" DESTINATION bin)
install(TARGETS tolvar RUNTIME DESTINATION "${TOLVAR_APP_INSTALL_DIR}")
install(TARGETS fw_bridge_extension LIBRARY DESTINATION "${TOLVAR_APP_INSTALL_DIR}/web-extensions")
# The local service's speech recogniser and the map's offline tiles, where the service looks beside itself.
install(TARGETS tolvar-transcribe RUNTIME DESTINATION "${TOLVAR_APP_INSTALL_DIR}")
install(DIRECTORY "${CMAKE_BINARY_DIR}/tiles/" DESTINATION "${TOLVAR_APP_INSTALL_DIR}/share/tiles")
install(FILES "${CMAKE_BINARY_DIR}/src/client-api" DESTINATION "${TOLVAR_APP_INSTALL_DIR}")
install(FILES "${CMAKE_BINARY_DIR}/src/service/main.mjs" "${CMAKE_BINARY_DIR}/src/service/scan-worker.mjs"
              "${CMAKE_BINARY_DIR}/src/service/package.json"
              "${CMAKE_BINARY_DIR}/src/service/package-lock.json"
        DESTINATION "${TOLVAR_APP_INSTALL_DIR}/service")
# The packages as npm installed them, without what only compiling them used
# (the native binding's sources, object files and build scripts stay behind).
install(DIRECTORY "${CMAKE_BINARY_DIR}/src/service/node_modules" DESTINATION "${TOLVAR_APP_INSTALL_DIR}/service"
        PATTERN ".bin" EXCLUDE
        PATTERN ".installed" EXCLUDE
        PATTERN ".package-lock.json" EXCLUDE
        REGEX "/better-sqlite3/(deps|src|binding\\.gyp)$" EXCLUDE
        REGEX "/better-sqlite3/build/([^/]*Makefile|[^/]*\\.mk|config\\.gypi|deps)$" EXCLUDE
        REGEX "/better-sqlite3/build/Release/(\\.deps|obj|obj\\.target|sqlite3\\.a|test_extension\\.node)$" EXCLUDE)

# The desktop entry starts the launcher by its full path under the prefix
# the files go to, which is known only when installing (cpack installs
# under /usr, whatever the build was configured with).
set(desktop_entry "${CMAKE_SOURCE_DIR}/config/linux/${TOLVAR_APP_ID}.desktop")
install(CODE "
  set(TOLVAR_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/bin/tolvar\")
  configure_file(\"${desktop_entry}\" \"${CMAKE_BINARY_DIR}/desktop-entry/${TOLVAR_APP_ID}.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\" TYPE FILE
       FILES \"${CMAKE_BINARY_DIR}/desktop-entry/${TOLVAR_APP_ID}.desktop\")
")
configure_file("${CMAKE_SOURCE_DIR}/config/linux/${TOLVAR_APP_ID}.metainfo.xml"
               "${CMAKE_BINARY_DIR}/${TOLVAR_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/${TOLVAR_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(icon IN ITEMS "32x32:32x32" "128x128:128x128" "128x128@2x:256x256")
  string(REPLACE ":" ";" parts "${icon}")
  list(GET parts 0 file)
  list(GET parts 1 size)
  install(FILES "${CMAKE_SOURCE_DIR}/config/icons/${file}.png" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps"
          RENAME "${TOLVAR_APP_ID}.png")
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/DebianPackage.cmake)
