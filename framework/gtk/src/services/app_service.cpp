// The application's identity.

#include "core_services.hpp"

#ifndef FW_FRAMEWORK_VERSION
#define FW_FRAMEWORK_VERSION "0.1.0"
#endif

namespace fw::gtk {

namespace {

Answer version(AppImpl& app, const Invocation&) {
  const auto& config = app.config();
  return nlohmann::json(config.version.value_or(toString(app.context().packageInfo.version)));
}

Answer name(AppImpl& app, const Invocation&) {
  const auto& config = app.config();
  return nlohmann::json(config.productName.value_or(app.context().packageInfo.name));
}

Answer identifier(AppImpl& app, const Invocation&) { return nlohmann::json(app.config().identifier); }

Answer toolkitVersion(AppImpl&, const Invocation&) { return nlohmann::json(FW_FRAMEWORK_VERSION); }

// How the program was installed: an AppImage announces itself; a package
// build names its format at build time; a plain build is none of them.
Answer bundleType(AppImpl&, const Invocation&) {
  if (g_getenv("APPIMAGE")) return nlohmann::json("appimage");
#ifdef FW_BUNDLE_TYPE
  return nlohmann::json(FW_BUNDLE_TYPE);
#else
  return nlohmann::json(nullptr);
#endif
}

Answer supportsMultipleWindows(AppImpl&, const Invocation&) { return nlohmann::json(true); }

}  // namespace

std::unique_ptr<Service> makeAppService() {
  return std::make_unique<TableService>(
      "app", std::map<std::string, TableService::Handler, std::less<>>{
                 {"version", version},
                 {"name", name},
                 {"identifier", identifier},
                 {"toolkit_version", toolkitVersion},
                 {"bundle_type", bundleType},
                 {"supports_multiple_windows", supportsMultipleWindows},
             });
}

}  // namespace fw::gtk
