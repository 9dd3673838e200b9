#include "platform/platform.hpp"
#include "platform/windows/text.hpp"

#include <windows.h>

namespace desk::platform {
namespace {

constexpr const wchar_t* schemeKey = L"Software\\Classes\\orvanteel";
constexpr const wchar_t* runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* runValue = L"Orvanteel";

// Sets one text value under HKEY_CURRENT_USER, creating the key; an empty
// `name` sets the key's default value. UTF-16 all the way, so a Czech folder
// name reaches the registry as it is.
void setUserValue(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
}

// The start script of older versions in the user's Startup folder; empty when
// APPDATA is unset.
std::wstring oldStartScript() {
  const std::string appData = windows_impl::environment(L"APPDATA");
  if (appData.empty()) return {};
  return windows_impl::wide(appData) + L"\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\orvanteel.cmd";
}

}  // namespace

// Every start rewrites the entries, so they name the executable that ran last.
void install() {
  const auto exe = executablePath();
  if (!exe) return;
  const std::wstring quoted = L"\"" + windows_impl::wide(*exe) + L"\"";
  setUserValue(schemeKey, nullptr, L"URL:Orvanteel");
  setUserValue(schemeKey, L"URL Protocol", L"");
  setUserValue(std::wstring(schemeKey) + L"\\shell\\open\\command", nullptr, quoted + L" \"%1\"");

  // The login start is the user's Run key: the system starts it directly, with
  // no command interpreter reading the path in a code page, and the user can
  // switch it off in the task manager. A start script left by an older
  // version would start the desk twice, so it goes.
  setUserValue(runKey, runValue, quoted + L" --background");
  const std::wstring script = oldStartScript();
  if (!script.empty()) DeleteFileW(script.c_str());
}

void uninstall() {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey, runValue);
  RegDeleteTreeW(HKEY_CURRENT_USER, schemeKey);
  const std::wstring script = oldStartScript();
  if (!script.empty()) DeleteFileW(script.c_str());
}

}  // namespace desk::platform
