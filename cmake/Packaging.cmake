# What `cmake --install` puts in place (any prefix; DESTDIR honoured) and
# `cpack -G DEB` packs, as a Linux desktop application is installed:
#   bin/tolvar                  the launcher (src/launcher/tolvar): the local service, then the window
#   lib/tolvar/                 the program, its web-extensions, the local service (its npm packages
#                               bundled in but the SQLite binding and the worker pool, installed with
#                               only what they load) and client-api (the build tree's src/ folder has
#                               this layout), the speech recogniser and the map's offline tiles (share/tiles)
#   share/applications/         the desktop entry, named for the application identifier,
#                               starting <prefix>/bin/tolvar
#   share/metainfo/             its AppStream metadata
#   share/icons/hicolor/<n>x<n>/apps/   the icons at 32, 128 and 256 pixels
#   share/man/man1/tolvar.1.gz  the command's manual page
#   share/doc/tolvar/           the copyright file (Tolvar's and each npm package's licence), changelog
#                               and operating.md (running a shared service)
#   lib/systemd/system/tolvar-service.service
#                               the local service run as a shared service (packaging/), neither
#                               enabled nor started by installing; its settings in
#   <sysconfdir>/tolvar/service.env   (/etc under the prefix /usr, else <prefix>/etc), 0640, which
#                               the package marks as a conffile (cmake/DebianPackage.cmake)
#   share/lintian/overrides/tolvar    why those two are as they are
# The installed files are only read: the user's data stays in $XDG_DATA_HOME/tolvar/.
include_guard(GLOBAL)
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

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
        DESTINATION "${TOLVAR_APP_INSTALL_DIR}/service")
# The packages installed beside it, with only the files they load at run time
# (cmake/LocalService.cmake).
install(DIRECTORY "${TOLVAR_SERVICE_RUNTIME}/node_modules" DESTINATION "${TOLVAR_APP_INSTALL_DIR}/service")

# The copyright file, from the licences of the npm packages as the build found them.
set(copyright "${CMAKE_BINARY_DIR}/package-doc/copyright")
add_custom_command(
  OUTPUT "${copyright}"
  COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/cmake/debian-copyright.py" --web "${CMAKE_SOURCE_DIR}/web"
          --bundled "${TOLVAR_SERVICE_BUNDLE}/bundled-packages.json"
          --installed "${TOLVAR_SERVICE_RUNTIME}/installed-packages.json" --out "${copyright}"
  DEPENDS "${CMAKE_SOURCE_DIR}/cmake/debian-copyright.py" "${TOLVAR_SERVICE_BUNDLE}/bundled-packages.json"
          "${TOLVAR_SERVICE_RUNTIME}/.trimmed"
  COMMENT "Writing the package's copyright file"
  VERBATIM)
# The changelog, compressed as Debian's tools do (no name or time in the gzip header).
set(changelog "${CMAKE_BINARY_DIR}/package-doc/changelog.gz")
add_custom_command(
  OUTPUT "${changelog}"
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh "${CMAKE_SOURCE_DIR}/config/linux/changelog" "${changelog}"
  DEPENDS "${CMAKE_SOURCE_DIR}/config/linux/changelog"
  VERBATIM)
# The manual page of the tolvar command.
set(manual "${CMAKE_BINARY_DIR}/package-doc/tolvar.1.gz")
add_custom_command(
  OUTPUT "${manual}"
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh "${CMAKE_SOURCE_DIR}/config/linux/tolvar.1" "${manual}"
  DEPENDS "${CMAKE_SOURCE_DIR}/config/linux/tolvar.1"
  VERBATIM)
add_custom_target(tolvar_package_doc ALL DEPENDS "${copyright}" "${changelog}" "${manual}")
install(FILES "${manual}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${copyright}" "${changelog}" "${CMAKE_SOURCE_DIR}/docs/operating.md"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tolvar")

# The shared service's unit and its settings file. Their places, and the
# paths the unit names, follow the prefix the files go to, known only when
# installing: /etc for /usr (the package), else <prefix>/etc.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(sysconf /etc)
  else()
    set(sysconf \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  set(TOLVAR_SERVICE_ENV \"\${sysconf}/tolvar/service.env\")
  set(TOLVAR_SERVICE_MAIN \"\${CMAKE_INSTALL_PREFIX}/${TOLVAR_APP_INSTALL_DIR}/service/main.mjs\")
  set(TOLVAR_OPERATING_DOC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/tolvar/operating.md\")
  # One folder for each place installed to, so that two installs at once
  # (cpack and another prefix) do not write each other's unit.
  string(MD5 place \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(unit \"${CMAKE_BINARY_DIR}/service-unit/\${place}/tolvar-service.service\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/tolvar-service.service.in\" \"\${unit}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE FILES \"\${unit}\")
  file(INSTALL DESTINATION \"\${sysconf}/tolvar\" TYPE FILE
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       FILES \"${CMAKE_SOURCE_DIR}/packaging/service.env\")
")
# What lintian is told about those two, and why (packaging/lintian-overrides).
install(FILES "${CMAKE_SOURCE_DIR}/packaging/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME tolvar)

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
