#include "fw/services/notification.hpp"

namespace fw {

namespace {

class NotificationService final : public Service {
 public:
  std::string_view name() const override { return "notification"; }
  bool handles(std::string_view) const override { return false; }
  void invoke(App&, Invocation call) override { call.reject("Command " + call.command + " not found"); }
};

}  // namespace

std::unique_ptr<Service> makeNotificationService() { return std::make_unique<NotificationService>(); }

}  // namespace fw
