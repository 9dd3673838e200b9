#pragma once
// Text crosses the Windows API as UTF-16 and stays UTF-8 inside.

#include <string>
#include <string_view>

namespace desk::platform::windows_impl {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The value of an environment variable, empty when unset.
std::string environment(const wchar_t* name);

}  // namespace desk::platform::windows_impl
