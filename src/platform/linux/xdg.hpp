#pragma once
// Per-user directories as the XDG base-directory rules name them.

#include <optional>
#include <string>

namespace desk::platform::linux_impl {

// `$variable` when it holds an absolute path, else `$HOME/fallback` when HOME
// is absolute; nothing when neither can be had. Relative values are ignored,
// as the base-directory rules ask.
std::optional<std::string> userDirectory(const char* variable, const char* fallback);

// $TMPDIR when it is absolute, else /tmp.
std::string temporaryDirectory();

}  // namespace desk::platform::linux_impl
