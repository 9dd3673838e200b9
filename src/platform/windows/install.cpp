#include "platform/platform.hpp"
#include "platform/windows/text.hpp"

#include <windows.h>

namespace desk::platform {
namespace {

// Sets one text value under HKEY_CURRENT_USER, creating the key; an empty
// `name` sets the key's default value. UTF-16 all the way, so a Czech folder
// name reaches the registry as it is.
void setUserValue(const wchar_t* key, const wchar_t* name, const std::wstring& data) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
}

}  // namespace

// Every start rewrites the entries, so they name the executable that ran last.
void install() {
  const auto exe = executablePath();
  if (!exe) return;
  const std::wstring quoted = L"\"" + windows_impl::wide(*exe) + L"\"";
  setUserValue(L"Software\\Classes\\orvanteel", nullptr, L"URL:Orvanteel");
  setUserValue(L"Software\\Classes\\orvanteel", L"URL Protocol", L"");
  setUserValue(L"Software\\Classes\\orvanteel\\shell\\open\\command", nullptr, quoted + L" \"%1\"");

  // The login start is the user's Run key: the system starts it directly, with
  // no command interpreter reading the path in a code page, and the user can
  // switch it off in the task manager. A start script left by an older
  // version would start the desk twice, so it goes.
  setUserValue(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Orvanteel", quoted + L" --background");
  const std::string appData = windows_impl::environment(L"APPDATA");
  if (appData.empty()) return;
  const std::wstring script =
      windows_impl::wide(appData) + L"\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\orvanteel.cmd";
  DeleteFileW(script.c_str());
}

}  // namespace desk::platform
