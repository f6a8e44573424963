#pragma once

#include "internal.hpp"

namespace fw::gtk {

// `user-message-received` of every web view: bridge calls from its pages.
gboolean onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer window);

}  // namespace fw::gtk
