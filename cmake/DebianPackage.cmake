# The Debian package (cpack -G DEB in the build folder), of what cmake/Packaging.cmake installs.
include_guard(GLOBAL)

# The Debian package: tolvar_<version>_<arch>.deb, installed under /usr.
# Its dependencies are the libraries the program and the native binding link
# (dpkg-shlibdeps) and the run-time packages the README lists; the binding is
# compiled for this Node.js's major version, so the package needs that one.
execute_process(COMMAND "${TOLVAR_NODE}" -p "process.versions.node.split('.')[0]"
                OUTPUT_VARIABLE node_major OUTPUT_STRIP_TRAILING_WHITESPACE)
math(EXPR node_next "${node_major} + 1")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tolvar")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plan the day, keep focus and talk things through with an assistant")
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvar AI helps one person plan the day, keep focus and talk things through with an assistant: tasks, "
    "focus flights, notes, a journal and friends. Everything is kept on this computer by a local service that "
    "starts and stops with the window.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "nodejs (>= ${node_major}~), nodejs (<< ${node_next}~), gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, "
    "gstreamer1.0-plugins-bad, fonts-noto-color-emoji, hunspell-en-us")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DEPENDS ${CPACK_DEBIAN_PACKAGE_DEPENDS})
include(CPack)
