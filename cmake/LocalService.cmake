# The local service as the launcher runs it, built ahead of time beside the
# program (the build tree's src/ folder has the layout of the installed
# lib/tolvar/):
#   service/main.mjs           web/service built into one plain JavaScript module
#                              (without what only tests use)
#   service/scan-worker.mjs    what the threads of its worker pool run (the note scan)
#   service/package.json,      exactly the npm packages it imports, at the versions
#   service/package-lock.json  of web/package-lock.json
#   service/node_modules/      those packages, production only, native ones
#                              compiled for the Node.js that builds them
#   client-api                 the service the embedded web client calls (from its build)
# Building needs Node.js with its headers and web/node_modules (scripts/deps.sh).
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
  set(web "${CMAKE_SOURCE_DIR}/web")
  if(NOT EXISTS "${web}/node_modules/vite/bin/vite.js")
    message(FATAL_ERROR "Building the local service needs the web client's npm packages: run scripts/deps.sh "
                        "(or scripts/npm-ci.sh web), then configure again.")
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${web}/service/*.ts")
  list(FILTER sources EXCLUDE REGEX "/service/testing/|\\.test\\.ts$")
  set(bundle "${CMAKE_CURRENT_BINARY_DIR}/${name}-bundle")
  set(out "${dir}/service")

  add_custom_command(
    OUTPUT "${bundle}/main.mjs" "${bundle}/scan-worker.mjs" "${bundle}/package.json" "${bundle}/package-lock.json"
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
  add_custom_command(
    OUTPUT "${out}/node_modules/.installed"
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/npm-ci.sh" "${out}" --omit=dev
    COMMAND ${CMAKE_COMMAND} -E touch "${out}/node_modules/.installed"
    DEPENDS "${out}/package.json" "${out}/package-lock.json" "${CMAKE_SOURCE_DIR}/scripts/npm-ci.sh"
    COMMENT "Installing the local service's npm packages (production only)"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${out}/main.mjs" "${out}/scan-worker.mjs" "${out}/node_modules/.installed")
endfunction()
