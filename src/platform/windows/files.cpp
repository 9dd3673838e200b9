#include "platform/platform.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows_paths.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace desk::platform {
namespace {

// Closes a handle when it goes out of scope.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_INVALID_DRIVE;
}

// The file that `path` names at the end of its links, as the system spells
// it (in the "\\?\" form); nothing when it cannot be opened.
std::optional<std::wstring> finalPath(const std::wstring& path) {
  const HandleCloser file{CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<wchar_t> final(MAX_PATH);
  DWORD length = GetFinalPathNameByHandleW(file.handle, final.data(), static_cast<DWORD>(final.size()), 0);
  if (length >= final.size()) {
    final.resize(length + 1);
    length = GetFinalPathNameByHandleW(file.handle, final.data(), static_cast<DWORD>(final.size()), 0);
  }
  if (length == 0 || length >= final.size()) return std::nullopt;
  return std::wstring(final.data(), length);
}

// Where a write of `path` lands: the end of its links, or `path` itself when
// nothing is there yet.
std::wstring followLinks(const std::wstring& path) {
  return finalPath(path).value_or(path);
}

// A fresh name beside `target` for one write; CREATE_NEW refuses one that is
// already taken, so two writers never share a temporary file.
HANDLE createSibling(const std::wstring& target, std::wstring& created) {
  static std::atomic<unsigned> counter{0};
  const auto separator = target.find_last_of(L"\\/");
  const std::wstring folder = separator == std::wstring::npos ? L"" : target.substr(0, separator + 1);
  const std::wstring name = target.substr(folder.size());
  for (int attempt = 0; attempt < 64; ++attempt) {
    created = folder + L"." + name + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64()) + L".tmp";
    HANDLE file = CreateFileW(created.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

std::optional<std::string> executablePath() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::nullopt;
    if (length < name.size()) break;
    name.resize(name.size() * 2);
  }
  auto resolved = finalPath(std::wstring(name.data()));
  if (!resolved) return std::nullopt;
  std::wstring& path = *resolved;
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

std::string cleanPath(std::string_view path) {
  return windowsCleanPath(path);
}
std::string lastPathElement(std::string_view path) {
  return windowsLastElement(path);
}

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

FileContent readWholeFile(const std::string& path) {
  const auto name = windows_impl::widePath(path);
  if (!name) return {ReadOutcome::missing, {}};
  // Others may read, write or replace the file meanwhile, as they could
  // without us; a writer that locks it out makes this a passing failure.
  const HandleCloser file{CreateFileW(name->c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    return {isMissing(GetLastError()) ? ReadOutcome::missing : ReadOutcome::failed, {}};
  }
  if (GetFileType(file.handle) != FILE_TYPE_DISK) return {ReadOutcome::failed, {}};
  FileContent content{ReadOutcome::read, {}};
  char chunk[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.handle, chunk, sizeof chunk, &got, nullptr)) return {ReadOutcome::failed, {}};
    if (got == 0) break;
    content.bytes.append(chunk, got);
  }
  return content;
}

bool isRegularFile(const std::string& path) {
  const auto name = windows_impl::widePath(path);
  if (!name) return false;
  // Opening follows links, where the attributes alone would describe the link.
  const HandleCloser file{CreateFileW(name->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  BY_HANDLE_FILE_INFORMATION information{};
  return file.handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.handle, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && GetFileType(file.handle) == FILE_TYPE_DISK;
}

bool writeFileAtomically(const std::string& path, std::string_view content, unsigned) {
  const auto name = windows_impl::widePath(path);
  if (!name) return false;
  const std::wstring target = followLinks(*name);
  std::wstring temporary;
  HANDLE file = createSibling(target, temporary);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  for (std::string_view rest = content; written && !rest.empty();) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
    written = WriteFile(file, rest.data(), chunk, &wrote, nullptr) && wrote > 0;
    rest.remove_prefix(wrote);
  }
  written = written && FlushFileBuffers(file);
  CloseHandle(file);
  if (!written || !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

void removeLeftoverTemporaries(const std::string& path) {
  const auto name = windows_impl::widePath(path);
  if (!name) return;
  const std::wstring target = followLinks(*name);
  const auto separator = target.find_last_of(L"\\/");
  const std::wstring folder = separator == std::wstring::npos ? L"" : target.substr(0, separator + 1);
  // The names createSibling gives: "." + name + ".<process>-<count>-<tick>.tmp".
  const std::wstring pattern = folder + L"." + target.substr(folder.size()) + L".*-*-*.tmp";
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool moveAside(const std::string& path, const std::string& aside) {
  const auto from = windows_impl::widePath(path);
  const auto to = windows_impl::widePath(aside);
  return from && to && MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace desk::platform
