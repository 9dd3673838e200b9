#include "platform/dialog_output.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "platform/windows/text.hpp"

#include <windows.h>

namespace desk::platform {
namespace {

// Output in the console's code page, for a PowerShell that ignored the
// request for UTF-8; its letters outside that code page are lost already.
std::string fromConsoleCodePage(const std::string& bytes) {
  if (bytes.empty()) return {};
  const UINT codePage = GetOEMCP();
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  const std::string utf8 = windows_impl::narrow(text);
  return utf8DialogOutput(utf8).value_or(std::string());
}

}  // namespace

FileChoice chooseHtmlFile() {
  const auto captured = process::runCapture({"powershell", "-NoProfile", "-Command", dialogScript});
  if (!captured || captured->status != 0) return {{}, true};
  if (auto path = utf8DialogOutput(captured->output)) return {std::move(*path), false};
  return {fromConsoleCodePage(captured->output), false};
}

}  // namespace desk::platform
