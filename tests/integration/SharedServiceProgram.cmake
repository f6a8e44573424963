# tolvar_shared_client: the desktop program as built for a shared service,
# its web client calling https://127.0.0.1:<port>/api. Only the client and the
# few sources that embed it are built again; the rest is the program's own.
# shared_client_api names the client build's record of the API it calls.
#
# The address is on loopback so that a test can answer it in a network of its
# own (tests/support/own-network), with a certificate of its own making.
set(TOLVAR_SHARED_TEST_PORT 47443 CACHE STRING "The port of the shared service the shared-service program test runs")
set(shared_api "https://127.0.0.1:${TOLVAR_SHARED_TEST_PORT}/api")
set(shared_dist "${CMAKE_CURRENT_BINARY_DIR}/shared-client")
set(shared_client_api "${shared_dist}/client-api")
set(shared_gen "${CMAKE_CURRENT_BINARY_DIR}/shared_client_assets")
set(web "${CMAKE_SOURCE_DIR}/web")
find_program(TOLVAR_NODE node REQUIRED)

# What the web client's build reads (as scripts/build.sh counts them).
file(GLOB_RECURSE shared_web_inputs CONFIGURE_DEPENDS
     "${web}/src/*" "${web}/public/*" "${web}/build-tools/*")
list(APPEND shared_web_inputs "${web}/index.html" "${web}/package.json" "${web}/package-lock.json"
     "${web}/tsconfig.json" "${web}/vite.config.ts")

add_custom_command(
  OUTPUT "${shared_gen}/src/shared_client_assets.cpp" "${shared_gen}/include/tolvar/embedded_assets.hpp"
         "${shared_client_api}"
  COMMAND ${CMAKE_COMMAND} -E env "TOLVAR_API_BASE_URL=${shared_api}"
          "TOLVAR_FIREBASE_AUTH_DOMAIN=${TOLVAR_FIREBASE_AUTH_DOMAIN}"
          "${TOLVAR_NODE}" node_modules/vite/bin/vite.js build --outDir "${shared_dist}" --emptyOutDir
          --logLevel warn
  COMMAND embed-assets --dist "${shared_dist}"
          --out-cpp "${shared_gen}/src/shared_client_assets.cpp"
          --out-header "${shared_gen}/include/tolvar/embedded_assets.hpp"
          --header-include tolvar/embedded_assets.hpp --namespace tolvar::config --function embeddedAssetParts
  WORKING_DIRECTORY "${web}"
  DEPENDS embed-assets ${shared_web_inputs}
  COMMENT "Building the web client for a shared service at ${shared_api} and embedding it"
  VERBATIM)

# The shell's source that includes the table (run.cpp) compiled again against
# that table; the rest are the program's own objects (src/, config/), whose
# libraries hold the local client's table.
pkg_check_modules(SHARED_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(tolvar_shared_client
  "${CMAKE_SOURCE_DIR}/src/lib/run.cpp"
  "${shared_gen}/src/shared_client_assets.cpp"
  $<TARGET_OBJECTS:tolvar_main> $<TARGET_OBJECTS:tolvar_shell_objects> $<TARGET_OBJECTS:tolvar_config_objects>
  $<TARGET_OBJECTS:fw_runtime>)
target_include_directories(tolvar_shared_client PRIVATE
  "${shared_gen}/include" "${CMAKE_SOURCE_DIR}/src/lib/include" "${CMAKE_SOURCE_DIR}/config/include")
target_compile_definitions(tolvar_shared_client PRIVATE "TOLVAR_AUTH_DOMAIN=\"${TOLVAR_FIREBASE_AUTH_DOMAIN}\"")
target_link_libraries(tolvar_shared_client PRIVATE fw_gtk fw_notification fw_core PkgConfig::SHARED_PIXBUF
                      tolvar_warnings)
fw_add_web_extensions(tolvar_shared_client)
