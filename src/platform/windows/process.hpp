#pragma once
// Child processes for the Windows platform layer. Each argument reaches the
// child intact (the empty one and ones with spaces included), and no console
// window opens.

#include <optional>
#include <string>
#include <vector>

namespace desk::platform::windows_impl {

// The command line that hands `argv` to a program that splits it by the
// standard rules of the C runtime.
std::wstring commandLine(const std::vector<std::string>& argv);

bool startDetached(const std::vector<std::string>& argv);
std::optional<int> runAndWait(const std::vector<std::string>& argv);

struct Captured {
  int status = -1;
  std::string output;
};
std::optional<Captured> runCapture(const std::vector<std::string>& argv);

}  // namespace desk::platform::windows_impl
