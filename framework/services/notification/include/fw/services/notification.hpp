#pragma once
// The desktop notification service, registered under the name "notification".

#include <memory>

#include "fw/gtk/app.hpp"

namespace fw {

std::unique_ptr<Service> makeNotificationService();

}  // namespace fw
