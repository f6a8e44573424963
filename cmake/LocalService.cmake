# The local service as the launcher runs it, built ahead of time beside the
# program (the build tree's src/ folder has the layout of the installed
# lib/tolvar/):
#   service/main.mjs           web/service built into one plain JavaScript module
#                              (without what only tests use), its npm packages
#                              bundled in but the few installed beside it
#                              (web/vite.service.config.ts)
#   service/scan-worker.mjs    what the threads of its worker pool run (the note scan)
#   service/package.json,      exactly the npm packages installed beside it, at the
#   service/package-lock.json  versions of web/package-lock.json
#   service/node_modules/      those packages, production only, native ones
#                              compiled for the Node.js that builds them (or,
#                              when web/node_modules has the same one built
#                              for it, with that binding)
#   client-api                 the service the embedded web client calls (from its build)
# What is installed (cmake/Packaging.cmake) is, instead of that node_modules,
# <name>-runtime/node_modules: those packages with only the files they load
# at run time, the native binding compiled both for this Node.js and for the
# Node.js of the Debian release the build runs on (TOLVAR_TARGET_NODE_*; its
# headers unpacked by scripts/debian-node.sh under .cache/debian-node/), so
# the package runs with the nodejs of that release's own archive.
# <name>-bundle/bundled-packages.json names the packages bundled into the two
# modules (for the package's copyright file).
# Building needs Node.js with its headers, web/node_modules (scripts/deps.sh)
# and, once, apt-get download of the release's nodejs packages.
include_guard(GLOBAL)

# Copies DIST/client-api, the service the web client built into DIST calls
# as its build wrote it, to DIR/client-api. A web client built without it
# (by an older build) leaves an empty one, and the launcher says so.
function(tolvar_record_client_api dist dir)
  if(EXISTS "${dist}/client-api")
    configure_file("${dist}/client-api" "${dir}/client-api" COPYONLY)
  else()
    file(CONFIGURE OUTPUT "${dir}/client-api" CONTENT "")
  endif()
endfunction()

# Builds the service into DIR/service as target NAME.
function(tolvar_add_local_service name dir)
  find_program(TOLVAR_NODE node REQUIRED)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(web "${CMAKE_SOURCE_DIR}/web")
  if(NOT EXISTS "${web}/node_modules/vite/bin/vite.js")
    message(FATAL_ERROR "Building the local service needs the web client's npm packages: run scripts/deps.sh "
                        "(or scripts/npm-ci.sh web), then configure again.")
  endif()
  # The Node.js that builds (and runs the build tree's service), and the one
  # of the Debian release's archive that the package is for.
  execute_process(COMMAND "${TOLVAR_NODE}" -p "process.versions.node.split('.')[0] + ';' + process.versions.modules"
                  OUTPUT_VARIABLE build_node OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  list(GET build_node 0 build_major)
  list(GET build_node 1 build_abi)
  execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/debian-node.sh" "${CMAKE_SOURCE_DIR}/.cache/debian-node"
                  OUTPUT_VARIABLE target_root OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The Node.js headers of this Debian release could not be fetched (above); "
                        "the package's SQLite binding is compiled against them.")
  endif()
  file(READ "${target_root}/usr/include/node/node_version.h" header)
  string(REGEX MATCH "#define NODE_MAJOR_VERSION ([0-9]+)" _ "${header}")
  set(target_major "${CMAKE_MATCH_1}")
  string(REGEX MATCH "#define NODE_MODULE_VERSION ([0-9]+)" _ "${header}")
  set(target_abi "${CMAKE_MATCH_1}")
  set(TOLVAR_BUILD_NODE_MAJOR "${build_major}" CACHE INTERNAL "")
  set(TOLVAR_TARGET_NODE_MAJOR "${target_major}" CACHE INTERNAL "")

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${web}/service/*.ts")
  list(FILTER sources EXCLUDE REGEX "/service/testing/|\\.test\\.ts$")
  set(bundle "${CMAKE_CURRENT_BINARY_DIR}/${name}-bundle")
  set(out "${dir}/service")

  add_custom_command(
    OUTPUT "${bundle}/main.mjs" "${bundle}/scan-worker.mjs" "${bundle}/package.json" "${bundle}/package-lock.json"
           "${bundle}/bundled-packages.json"
    COMMAND ${CMAKE_COMMAND} -E env "TOLVAR_SERVICE_OUT=${bundle}" VITE_CONFIG_NATIVE_IGNORE_WARNING=true
            "${TOLVAR_NODE}" node_modules/vite/bin/vite.js build -c vite.service.config.ts
    WORKING_DIRECTORY "${web}"
    DEPENDS ${sources} "${web}/vite.service.config.ts" "${web}/build-tools/serviceLock.ts" "${web}/package-lock.json"
    COMMENT "Building the local service"
    VERBATIM)
  # The module alone changes with the service's code; the packages only with
  # the lock (a copy that is not rewritten when equal, so Ninja stops there).
  add_custom_command(
    OUTPUT "${out}/main.mjs" "${out}/scan-worker.mjs"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${bundle}/main.mjs" "${bundle}/scan-worker.mjs" "${out}/"
    DEPENDS "${bundle}/main.mjs" "${bundle}/scan-worker.mjs"
    VERBATIM)
  add_custom_command(
    OUTPUT "${out}/package.json" "${out}/package-lock.json"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${bundle}/package.json" "${bundle}/package-lock.json" "${out}/"
    DEPENDS "${bundle}/package.json" "${bundle}/package-lock.json"
    VERBATIM)
  # A native package that scripts/npm-ci.sh compiled into web/node_modules for
  # this Node.js, at the same version, is not compiled again: its binding is
  # copied from there.
  set(web_installed "")
  if(EXISTS "${web}/node_modules/.package-lock.json")
    set(web_installed "${web}/node_modules/.package-lock.json")
  endif()
  add_custom_command(
    OUTPUT "${out}/node_modules/.installed"
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/npm-ci.sh" --reuse-native "${web}/node_modules" "${out}" --omit=dev
    COMMAND ${CMAKE_COMMAND} -E touch "${out}/node_modules/.installed"
    DEPENDS "${out}/package.json" "${out}/package-lock.json" "${CMAKE_SOURCE_DIR}/scripts/npm-ci.sh"
            ${web_installed}
    COMMENT "Installing the local service's npm packages (production only)"
    VERBATIM)
  # The native packages again, compiled for the Debian release's Node.js.
  set(target_build "${CMAKE_CURRENT_BINARY_DIR}/${name}-node${target_major}")
  set(runtime "${CMAKE_CURRENT_BINARY_DIR}/${name}-runtime")
  set(natives "--native" "${build_abi}=${out}/node_modules")
  if(NOT target_abi STREQUAL build_abi)
    add_custom_command(
      OUTPUT "${target_build}/.built"
      COMMAND ${CMAKE_COMMAND} -E rm -rf "${target_build}"
      COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/cmake/service-runtime.py" native
              --from "${out}/node_modules" --to "${target_build}" --nodedir "${target_root}/usr"
      COMMAND ${CMAKE_COMMAND} -E touch "${target_build}/.built"
      DEPENDS "${out}/node_modules/.installed" "${CMAKE_SOURCE_DIR}/cmake/service-runtime.py"
      COMMENT "Compiling the local service's native packages for Node.js ${target_major} (Debian's)"
      VERBATIM)
    list(APPEND natives "--native" "${target_abi}=${target_build}/node_modules")
    set(target_built "${target_build}/.built")
  endif()
  add_custom_command(
    OUTPUT "${runtime}/.trimmed"
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/cmake/service-runtime.py" trim --service "${out}" --to "${runtime}"
            ${natives}
    COMMAND ${CMAKE_COMMAND} -E touch "${runtime}/.trimmed"
    DEPENDS "${out}/node_modules/.installed" ${target_built} "${CMAKE_SOURCE_DIR}/cmake/service-runtime.py"
    COMMENT "Keeping the files the local service's packages load at run time"
    VERBATIM)
  set(TOLVAR_SERVICE_RUNTIME "${runtime}" CACHE INTERNAL "")
  set(TOLVAR_SERVICE_BUNDLE "${bundle}" CACHE INTERNAL "")
  add_custom_target(${name} ALL DEPENDS "${out}/main.mjs" "${out}/scan-worker.mjs" "${out}/node_modules/.installed"
                                        "${runtime}/.trimmed")
endfunction()
