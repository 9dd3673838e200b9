#include "platform/platform.hpp"
#include "platform/windows/text.hpp"

#include <windows.h>

namespace desk::platform {

const char pathSeparator = '\\';

std::string stateDirectory() {
  const std::string local = windows_impl::environment(L"LOCALAPPDATA");
  return local.empty() ? std::string() : local + "\\Orvanteel";
}

bool appendToFile(const std::string& path, std::string_view text) {
  const HANDLE file =
      CreateFileW(windows_impl::wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 && written == text.size();
  CloseHandle(file);
  return whole;
}

std::uint64_t fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(windows_impl::wide(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExW(windows_impl::wide(from).c_str(), windows_impl::wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Sockets on Windows are handles without a per-process count limit.
std::size_t raiseDescriptorLimit() {
  return static_cast<std::size_t>(1) << 20;
}

bool browserAvailable() {
  return true;
}

// A program of the graphical subsystem has no terminal.
bool tellTerminal(std::string_view) {
  return false;
}

}  // namespace desk::platform
