// Feeds bytes to the bridge's message decoder and, when they decode, judges
// the call as the main window, a sign-in window and remote frames would send
// it. Neither step may crash; a refusal carries a non-empty text; and only
// the main window's own page ever reaches a service (apart from the
// channel-data fetch, which the permission check lets through).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fw/acl.hpp"
#include "fw/bridge_protocol.hpp"
#include "tolvar/config/permissions.hpp"

namespace {

constexpr std::string_view kKey = "0123456789abcdefghij";

class Services : public fw::ServiceDirectory {
 public:
  bool hasService(std::string_view name) const override {
    return name == "notification" || name == "window" || name == fw::kChannelDataService;
  }
  bool handles(std::string_view service, std::string_view command) const override {
    return (service == "notification" && command == "notify") ||
           (service == "window" && command == "title") ||
           (service == fw::kChannelDataService && command == "fetch");
  }
};

struct Caller {
  const char* window;
  const char* frame;
  bool granted;  // may reach a service
};
constexpr Caller kCallers[] = {
    {"main", "app://localhost/index.html", true},
    {"auth-0", "https://tolvar-app.firebaseapp.com/__/auth/handler", false},
    {"main", "https://evil.example/frame", false},
    {"main", "http://app.localhost/", false},
    {"main", "app://localhost:8080/", false},
    {"auth-1", "app://localhost/index.html", false},
};

const fw::CommandAuthority& authority() {
  static const auto a = [] {
    fw::ResolvedTables tables;
    tables.allowedTable = tolvar::config::buildAllowedCommands();
    return fw::newCommandAuthority(tolvar::config::buildPermissionManifests(), std::move(tables));
  }();
  return *a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto message = fw::decodeInvokeMessage(bytes);
  if (!message) {
    if (message.error().text().empty()) std::abort();
    return 0;
  }
  // The name and key also go through the URL parser: page-controlled text.
  (void)fw::Url::parse(message->cmd);
  static const Services services;
  static const fw::AppOriginInfo app;
  for (const auto& caller : kCallers) {
    const auto frame = fw::Url::parse(caller.frame);
    if (!frame) std::abort();
    const fw::CallInput call{kKey, message->key, message->cmd, caller.window, "main", frame.value()};
    const auto decision = fw::checkCommandCall(authority(), app, call, services);
    if (std::holds_alternative<fw::ServiceDispatch>(decision) && !caller.granted &&
        message->cmd != fw::kChannelFetchCommand)
      std::abort();
    if (const auto* refusal = std::get_if<fw::CallRefusal>(&decision)) {
      if (refusal->text.empty()) std::abort();
      (void)fw::encodeErrReply(refusal->text);
    }
  }
  (void)fw::encodeOkReply(message->args);
  return 0;
}
