#pragma once
// Child processes, for the platform implementations only. Arguments reach the
// program as they are (no shell, each one intact), its standard streams never
// reach our terminal, and no console window opens.

#include <optional>
#include <string>
#include <vector>

namespace desk::platform::process {

// Starts the program without waiting for it; false when it could not start.
bool startDetached(const std::vector<std::string>& argv);

// Runs the program and waits; its exit status, or nothing when it could not
// start or did not exit normally.
std::optional<int> runAndWait(const std::vector<std::string>& argv);

// Runs the program, waits, and returns what it printed on standard output,
// with its exit status; nothing when it could not start.
struct Captured {
  int status = -1;
  std::string output;
};
std::optional<Captured> runCapture(const std::vector<std::string>& argv);

}  // namespace desk::platform::process
