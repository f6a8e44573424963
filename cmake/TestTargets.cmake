# What every test executable shares (tolvar_test_target(<target>)):
# - one precompiled header of the heaviest headers -- GoogleTest's, the JSON
#   library's and the standard library's -- compiled once for all of them,
#   rather than parsed again for each test source;
# - debug information of line tables only (-g1): a failing test's backtrace
#   still names functions, files and lines, and its objects are a quarter of
#   the size, much faster to write and to link.
include_guard(GLOBAL)

file(WRITE "${CMAKE_BINARY_DIR}/tolvar_test_headers.cpp" "")
add_library(tolvar_test_headers OBJECT "${CMAKE_BINARY_DIR}/tolvar_test_headers.cpp")
# With the JSON library and GLib, as every test executable is compiled (-pthread).
target_link_libraries(tolvar_test_headers PRIVATE GTest::gtest nlohmann_json::nlohmann_json PkgConfig::GLIB tolvar_warnings)
# Compiled as the executables that use it are: position-independent for an
# executable (-fPIE) rather than for a library (-fPIC).
target_compile_options(tolvar_test_headers PRIVATE -g1 -fPIE)
target_precompile_headers(tolvar_test_headers PRIVATE
  <gtest/gtest.h> <nlohmann/json.hpp>
  <string> <string_view> <vector> <map> <set> <memory> <optional> <functional> <algorithm>
  <filesystem> <fstream> <cstdint> <cstdlib> <cstring>)

function(tolvar_test_target target)
  target_precompile_headers(${target} REUSE_FROM tolvar_test_headers)
  target_compile_options(${target} PRIVATE -g1)
endfunction()
