#include "platform/platform.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows_paths.hpp"

#include <windows.h>

#include <vector>

namespace desk::platform {

std::optional<std::string> executablePath() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::nullopt;
    if (length < name.size()) break;
    name.resize(name.size() * 2);
  }
  // Resolve links by asking for the final path of the opened file.
  HANDLE file = CreateFileW(name.data(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<wchar_t> final(MAX_PATH);
  DWORD length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  if (length >= final.size()) {
    final.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(file);
  if (length == 0 || length >= final.size()) return std::nullopt;
  std::wstring path(final.data(), length);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  return windows_impl::narrow(path);
}

std::string configDirectory() {
  std::string appData = windows_impl::environment(L"APPDATA");
  if (!appData.empty()) return appData;
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  std::string path = windows_impl::narrow(std::wstring_view(temp, length));
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

std::string cleanPath(std::string_view path) { return windowsCleanPath(path); }
std::string lastPathElement(std::string_view path) { return windowsLastElement(path); }

bool makeDirectories(const std::string& path, unsigned) {
  if (path.empty()) return false;
  const std::wstring target = windows_impl::wide(path);
  for (std::size_t end = target.find_first_of(L"\\/", 1);; end = target.find_first_of(L"\\/", end + 1)) {
    const std::wstring prefix = target.substr(0, end);
    // A bare drive ("C:") is never created.
    if (!(prefix.size() == 2 && prefix[1] == L':')) CreateDirectoryW(prefix.c_str(), nullptr);
    if (end == std::wstring::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool writeFileAtomically(const std::string& path, std::string_view content, unsigned) {
  const std::wstring target = windows_impl::wide(path);
  const std::wstring temporary = target + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote || written != content.size() ||
      !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace desk::platform
