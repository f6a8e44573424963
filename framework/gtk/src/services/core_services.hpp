#pragma once
// The framework's core services (path, event, window, webview, app,
// resources, image, menu) and what they share: argument reading with error
// texts that name the argument, the caller's window and web view, and the
// state each web view carries for the life of the view.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../internal.hpp"
#include "fw/service_limits.hpp"

namespace fw::gtk {

// The service registered under `name`, or nothing for a name that has none.
std::unique_ptr<Service> makeCoreService(std::string_view name);

std::unique_ptr<Service> makePathService();
std::unique_ptr<Service> makeAppService();
std::unique_ptr<Service> makeWindowService();
std::unique_ptr<Service> makeWebviewService();
std::unique_ptr<Service> makeEventService();
std::unique_ptr<Service> makeImageService();
std::unique_ptr<Service> makeResourcesService();
std::unique_ptr<Service> makeMenuService();

using Answer = Result<nlohmann::json>;

// Reads a call's arguments; every failure is the text the page gets.
class Args {
 public:
  explicit Args(const Invocation& call) : call_(call) {}

  Error invalid(std::string_view key, std::string_view why) const;

  const nlohmann::json* find(std::string_view key) const;
  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optionalString(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::uint64_t> unsignedInt(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // An array of integers 0-255.
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;

  // The window named by the optional `key` (default the caller's).
  Result<WindowImpl*> window(AppImpl& app, std::string_view key = "label") const;

 private:
  const Invocation& call_;
};

// Unwraps a Result into `var` or returns its error from the enclosing
// function (which returns an Answer or another Result).
#define FW_TRY(var, expr)                                          \
  auto var##Result_ = (expr);                                      \
  if (!var##Result_) return unexpected(var##Result_.error());      \
  auto var = std::move(var##Result_).value()

// Something a web view's resource table holds.
class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string_view kind() const = 0;
};

// Decoded pixels, counted against the budget of the web view that made
// them for as long as anything holds them.
struct ImageResource final : Resource {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<ByteBudget> budget;
  std::uint64_t reserved = 0;
  ~ImageResource() override {
    if (budget) budget->release(reserved);
  }
  std::string_view kind() const override { return "image"; }
};

// A page's event listener: the callback id is the page's own, valid only in
// the main-frame document that made it.
struct Listener {
  std::uint64_t id = 0;
  std::string event;
  std::optional<std::string> target;
  std::uint64_t handler = 0;
  std::uint64_t document = 0;
};

// What a web view carries for the core services; freed with the view. The
// resources and listeners belong to the document the view shows and go with
// it (endDocument).
struct ViewState {
  std::map<std::uint64_t, std::shared_ptr<Resource>> resources;
  std::shared_ptr<ByteBudget> images = std::make_shared<ByteBudget>(kImageBudgetBytes);
  // Counts the documents the view has shown: work that finishes later
  // checks that its document is still there.
  std::uint64_t generation = 0;
  std::uint64_t lastRid = 0;  // ids are never reused
  std::vector<Listener> listeners;
  std::uint64_t lastListener = 0;

  std::uint64_t add(std::shared_ptr<Resource> r) {
    resources.emplace(++lastRid, std::move(r));
    return lastRid;
  }
};

ViewState& viewState(WebKitWebView* view);

// The document a view shows is gone (another one is committed, or its web
// process ended): its resources and listeners are dropped, and every service
// that keeps something of that view's is told.
void endDocument(AppImpl& app, WebKitWebView* view);

// A service that keeps things made by a view's document outside the view's
// resource table.
class DocumentObserver {
 public:
  virtual ~DocumentObserver() = default;
  virtual void documentEnded(AppImpl& app, WebKitWebView* view) = 0;
};

// The web view of the calling window; nothing once it is gone.
WebKitWebView* callerView(AppImpl& app, const Invocation& call);

// The resource `rid` of the caller's table, when it is of `kind` (any kind
// when empty).
Result<std::shared_ptr<Resource>> findResource(AppImpl& app, const Invocation& call, std::string_view key,
                                               std::string_view kind = {});

// Sends `event` with `payload` to the listeners it reaches: all of them, or
// those of the window or web view `target`. Refused when the messages would
// come to more than kMaxEmitBytes in all; otherwise they go out in slices
// from the event loop, behind those of earlier emits, and `sent` runs once
// the last one is out.
Result<void> emitEvent(AppImpl& app, std::string_view event, const nlohmann::json& payload,
                       const std::optional<std::string>& target = std::nullopt, std::function<void()> sent = {});

// A service whose commands are a table of handlers.
class TableService : public Service {
 public:
  using Handler = Answer (*)(AppImpl&, const Invocation&);
  TableService(std::string name, std::map<std::string, Handler, std::less<>> handlers)
      : name_(std::move(name)), handlers_(std::move(handlers)) {}
  std::string_view name() const override { return name_; }
  bool handles(std::string_view command) const override { return handlers_.count(command) > 0; }
  void invoke(App& app, Invocation call) override;

 private:
  std::string name_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace fw::gtk
