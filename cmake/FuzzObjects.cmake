# The framework sources that more than one fuzz target tests, compiled once
# with the fuzz targets' instrumentation (TOLVAR_FUZZ_FLAGS) and linked into
# each of them:
#   fuzz_asset_objects   the asset table's lookup and decoder (SipHash, byte buffer)
#   fuzz_acl_objects     the call check: origins, label patterns, URLs
include_guard(GLOBAL)
set(core "${CMAKE_SOURCE_DIR}/framework/core")

add_library(fuzz_asset_objects OBJECT
  ${core}/src/assets.cpp ${core}/src/byte_buffer.cpp ${core}/src/siphash.cpp)
target_link_libraries(fuzz_asset_objects PRIVATE PkgConfig::BROTLI tolvar_warnings)

add_library(fuzz_acl_objects OBJECT
  ${core}/src/acl.cpp ${core}/src/label_pattern.cpp ${core}/src/url.cpp)
target_link_libraries(fuzz_acl_objects PRIVATE nlohmann_json::nlohmann_json PkgConfig::GLIB tolvar_warnings)

foreach(objects IN ITEMS fuzz_asset_objects fuzz_acl_objects)
  target_include_directories(${objects} PRIVATE ${core}/include)
  target_compile_options(${objects} PRIVATE ${TOLVAR_FUZZ_FLAGS} -g)
endforeach()
