#include "app/start.hpp"

#include "liveness/liveness.hpp"
#include "log/log.hpp"
#include "net/endpoints.hpp"
#include "platform/platform.hpp"
#include "texts/texts.hpp"

#include <chrono>
#include <thread>

namespace desk::app {
namespace {

// Serving begins before the browser asks for the page.
constexpr auto browserDelay = std::chrono::milliseconds(200);

}  // namespace

void showPage() {
  // The opener is tried either way: it may know a way that the check does not.
  if (!platform::browserAvailable()) {
    log::event("no desktop to open a browser on");
    platform::tellTerminal(texts::noBrowser);
  }
  std::thread([] {
    std::this_thread::sleep_for(browserDelay);
    platform::openBrowser(net::pageUrl());
  }).detach();
}

void leave(int code, const std::string& reason) {
  log::event("quit: " + reason);
  liveness::exitNow(code);
}

}  // namespace desk::app
