# The Debian package (cpack -G DEB in the build folder), of what cmake/Packaging.cmake installs.
include_guard(GLOBAL)

# The Debian package: tolvar_<version>_<arch>.deb, installed under /usr.
# Its dependencies are the libraries the program and the native binding link
# (dpkg-shlibdeps) and the run-time packages the README lists. The SQLite
# binding is compiled for two major versions of Node.js: the nodejs of the
# Debian release it is built on (what a user of that release gets from its
# archive) and the Node.js that built it (cmake/LocalService.cmake), so the
# package needs one of those two.
set(node_target "${TOLVAR_TARGET_NODE_MAJOR}")
set(node_build "${TOLVAR_BUILD_NODE_MAJOR}")
math(EXPR node_target_next "${node_target} + 1")
math(EXPR node_build_next "${node_build} + 1")
if(node_target EQUAL node_build)
  set(node_depends "nodejs (>= ${node_target}~), nodejs (<< ${node_target_next}~)")
elseif(node_target LESS node_build)
  set(node_depends "nodejs (>= ${node_target}~), nodejs (<< ${node_target_next}~) | nodejs (>= ${node_build}~), "
                   "nodejs (<< ${node_build_next}~)")
else()
  set(node_depends "nodejs (>= ${node_build}~), nodejs (<< ${node_build_next}~) | nodejs (>= ${node_target}~), "
                   "nodejs (<< ${node_target_next}~)")
endif()
string(JOIN "" node_depends ${node_depends})
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tolvar")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plan the day, keep focus and talk things through with an assistant")
# Lines of the extended description stay within 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvar AI helps one person plan the day, keep focus and talk things through\n"
    "with an assistant: tasks, focus flights, notes, a journal and friends.\n"
    "Everything is kept on this computer by a local service that starts and stops\n"
    "with the window. The same service can also be run for several people's\n"
    "desktops (tolvar-service.service, neither enabled nor started by installing).")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "${node_depends}, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, "
    "gstreamer1.0-plugins-bad, fonts-noto-color-emoji, hunspell-en-us")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DEPENDS ${CPACK_DEBIAN_PACKAGE_DEPENDS})
# The shared service's settings (cmake/Packaging.cmake) are the
# administrator's: an upgrade keeps their changes, a purge removes them.
# No maintainer scripts: installing enables and starts nothing.
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/package-control/conffiles" CONTENT "/etc/tolvar/service.env\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/package-control/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
