#pragma once
// Start-up steps around serving: showing the page and leaving with a reason.

#include <string>

namespace desk::app {

// Opens the page in the browser shortly after serving begins. Where no
// browser can be opened and the desk runs in a terminal, it also says once
// where the page is.
void showPage();

// Logs why the process ends, then ends it.
[[noreturn]] void leave(int code, const std::string& reason);

}  // namespace desk::app
