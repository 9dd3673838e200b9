#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace desk::platform {
namespace {

// The open dialogs we know, in the order they are tried; a program that is not
// installed is skipped. Both offer one filter, "HTML (*.html)".
const std::vector<std::vector<std::string>>& dialogs() {
  static const std::vector<std::vector<std::string>> known{
      {"zenity", "--file-selection", "--file-filter=HTML (*.html) | *.html"},
      {"kdialog", "--getopenfilename", ".", "*.html|HTML (*.html)"},
  };
  return known;
}

// Both programs exit with 1 when the user cancels.
constexpr int cancelled = 1;

}  // namespace

FileChoice chooseHtmlFile() {
  for (const auto& argv : dialogs()) {
    const auto run = process::runCapture(argv);
    if (!run) continue;
    if (run->status == 0) return FileChoice{run->output, false};
    return FileChoice{{}, run->status != cancelled};
  }
  return FileChoice{{}, true};
}

}  // namespace desk::platform
