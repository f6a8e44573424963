#pragma once
// The desktop shell: start-up and the main window.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fw/assets.hpp"
#include "fw/context.hpp"
#include "fw/gtk/app.hpp"
#include "fw/thread.hpp"

namespace tolvar {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Assembles the application and hands the main thread to the event loop.
// Never returns: the process ends in the loop or in a fatal stop.
[[noreturn]] void run();

// The program's setup hook: builds the main window from the first window
// definition.
fw::Result<void> setupMainWindow(fw::App& app);

// The main window's answer to a page's request for a new window: a sign-in
// window for the identity provider's pages on its auth-domain host while
// fewer than kMaxSignInWindows are open, nothing for every other request.
fw::PopupDecision handleNewWindowRequest(const fw::AppHandle& app, fw::PopupRequest request);

// Sign-in windows open at the same time, at most.
inline constexpr std::size_t kMaxSignInWindows = 2;

// Process-wide number of the next sign-in window ("auth-" + n).
extern std::atomic<std::uint64_t> signInWindowCounter;

// The auth-domain host the program was built with (lower-case; empty when none).
std::string authDomainHost();
// Whether a pop-up to `url` is the identity provider's sign-in page.
bool isSignInPopup(const fw::Url& url, std::string_view authHost);

// The pieces of start-up that tests replace to reach each fatal stop.
struct StartupSeams {
  std::function<fw::AppContext(const fw::AssetTableParts&)> buildContext;
  std::function<fw::Result<fw::Thread, int>(std::string, std::size_t, std::function<void()>)> spawnThread;
};
StartupSeams defaultSeams();
[[noreturn]] void runWith(const StartupSeams& seams);

}  // namespace tolvar
