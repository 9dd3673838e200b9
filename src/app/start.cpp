#include "app/start.hpp"

#include "liveness/liveness.hpp"
#include "log/log.hpp"
#include "platform/platform.hpp"

#include <chrono>
#include <thread>

namespace desk::app {
namespace {

// Serving begins before the browser asks for the page.
constexpr auto browserDelay = std::chrono::milliseconds(200);

constexpr const char* noBrowserText =
    "Prohlížeč se nepodařilo otevřít. Desk běží na adrese http://127.0.0.1:47621/ – otevři ji v prohlížeči.\n"
    "Když se do 15 sekund žádná stránka neozve, desk se sám ukončí.\n";

}  // namespace

void showPage() {
  // The opener is tried either way: it may know a way that the check does not.
  if (!platform::browserAvailable()) {
    log::event("no desktop to open a browser on");
    platform::tellTerminal(noBrowserText);
  }
  std::thread([] {
    std::this_thread::sleep_for(browserDelay);
    platform::openBrowser(pageUrl);
  }).detach();
}

void leave(int code, const std::string& reason) {
  log::event("quit: " + reason);
  liveness::exitNow(code);
}

}  // namespace desk::app
