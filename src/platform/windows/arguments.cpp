#include "platform/platform.hpp"
#include "platform/windows/text.hpp"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

namespace desk::platform {

// The narrow argv holds the command line in the ANSI code page, which loses
// every letter outside it; the wide command line holds them all.
std::vector<std::string> arguments(int, char**) {
  int count = 0;
  LPWSTR* wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wideArguments == nullptr) return {};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(windows_impl::narrow(wideArguments[i]));
  LocalFree(wideArguments);
  return out;
}

}  // namespace desk::platform
