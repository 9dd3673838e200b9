#include "platform/platform.hpp"
#include "platform/windows/process.hpp"
#include "platform/windows/text.hpp"

#include <windows.h>

namespace desk::platform {

void install() {
  const auto exe = executablePath();
  if (!exe) return;
  const std::string key = "HKCU\\Software\\Classes\\orvanteel";
  using windows_impl::runAndWait;
  runAndWait({"reg", "add", key, "/ve", "/d", "URL:Orvanteel", "/f"});
  runAndWait({"reg", "add", key, "/v", "URL Protocol", "/d", "", "/f"});
  runAndWait({"reg", "add", key + "\\shell\\open\\command", "/ve", "/d", "\"" + *exe + "\" \"%1\"", "/f"});

  const std::string appData = windows_impl::environment(L"APPDATA");
  if (appData.empty()) return;
  const std::string script = appData + "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\orvanteel.cmd";
  writeFileAtomically(script, "@echo off\r\nstart \"\" \"" + *exe + "\" --background\r\n", 0644);
}

}  // namespace desk::platform
