#include "platform/platform.hpp"
#include "platform/windows/process.hpp"

namespace desk::platform {

FileChoice chooseHtmlFile() {
  static const char* script =
      "Add-Type -AssemblyName System.Windows.Forms; $dialog = New-Object System.Windows.Forms.OpenFileDialog; "
      "$dialog.Filter = 'HTML (*.html)|*.html'; if ($dialog.ShowDialog() -eq 'OK') { $dialog.FileName }";
  const auto captured = windows_impl::runCapture({"powershell", "-NoProfile", "-Command", script});
  if (!captured || captured->status != 0) return {{}, true};
  const std::string& output = captured->output;
  const auto first = output.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = output.find_last_not_of(" \t\r\n");
  return {output.substr(first, last - first + 1), false};
}

}  // namespace desk::platform
