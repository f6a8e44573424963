#include <atomic>
#include <cctype>

#include "fw/log.hpp"
#include "tolvar/shell.hpp"

#ifndef TOLVAR_AUTH_DOMAIN
#define TOLVAR_AUTH_DOMAIN ""
#endif

namespace tolvar {

std::atomic<std::uint64_t> signInWindowCounter{0};

std::string authDomainHost() {
  // The build setting may be written as a bare host or as an address.
  std::string host = TOLVAR_AUTH_DOMAIN;
  if (auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  if (auto slash = host.find('/'); slash != std::string::npos) host.erase(slash);
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

bool isSignInPopup(const fw::Url& url, std::string_view authHost) {
  // Only the identity provider's own secure pages get a sign-in window,
  // which shares the main window's cookies and storage.
  const auto& host = url.host();
  return !authHost.empty() && host && *host == authHost && url.scheme() == "https";
}

namespace {

std::size_t openSignInWindows(const fw::App& app) {
  std::size_t n = 0;
  for (const auto& label : app.windowLabels())
    if (label.starts_with("auth-")) ++n;
  return n;
}

}  // namespace

fw::PopupDecision handleNewWindowRequest(const fw::AppHandle& app, fw::PopupRequest request) {
  static const std::string authHost = authDomainHost();
  // A page that opens window after window gets no more than a couple.
  if (!isSignInPopup(request.url, authHost) || openSignInWindows(*app) >= kMaxSignInWindows) {
    request.opener.reset();
    request.environment.reset();
    return fw::PopupDecision::deny();
  }
  const std::uint64_t n = signInWindowCounter.fetch_add(1);

  auto builder = fw::WindowBuilder::create(app, "auth-" + std::to_string(n), fw::ExternalUrl{"about:blank"});
  if (!builder) {
    request.opener.reset();
    request.environment.reset();
    fw::log::error("app_lib", "could not open sign-in window: " + builder.error().message);
    return fw::PopupDecision::deny();
  }
  if (request.position) builder->position(request.position->x, request.position->y);
  if (request.size) builder->innerSize(request.size->width, request.size->height);
  builder->environment(request.environment);
  request.opener.reset();
  request.environment.reset();
  builder->title("Sign in to Tolvar");

  auto window = std::move(*builder).build();
  if (!window) {
    fw::log::error("app_lib", "could not open sign-in window: " + window.error().message);
    return fw::PopupDecision::deny();
  }
  return fw::PopupDecision::useWindow(std::move(window).value());
}

}  // namespace tolvar
