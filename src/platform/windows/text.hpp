#pragma once
// Text crosses the Windows API as UTF-16 and stays UTF-8 inside.

#include <optional>
#include <string>
#include <string_view>

namespace desk::platform::windows_impl {

std::wstring wide(std::string_view utf8);

// A path for the wide file calls; nothing when the text is no valid UTF-8 or
// holds a zero byte, as no file can carry such a name.
std::optional<std::wstring> widePath(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The value of an environment variable, empty when unset.
std::string environment(const wchar_t* name);

}  // namespace desk::platform::windows_impl
