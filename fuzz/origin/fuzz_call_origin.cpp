// Property: whatever address a frame reports, only the app's own origin
// "app://localhost" (no port) is classified local. The check reads the
// serialised address itself, not the parser's host and port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fw/acl.hpp"
#include "fw/url.hpp"

namespace {

// Scheme "app", and an authority whose host (after any user info) is exactly
// "localhost" with nothing after it.
bool isAppOrigin(std::string_view href) {
  constexpr std::string_view kPrefix = "app://";
  if (!href.starts_with(kPrefix)) return false;
  std::string_view rest = href.substr(kPrefix.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority == "localhost";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const fw::AppOriginInfo app;
  const auto url = fw::Url::parse(text);
  if (!url) return 0;
  const fw::CallOrigin origin = fw::classifyCallOrigin(app, *url);
  if (origin.isLocal() != isAppOrigin(url->href())) std::abort();
  if (!origin.isLocal() && (!origin.remoteUrl() || origin.remoteUrl()->href() != url->href())) std::abort();
  return 0;
}
