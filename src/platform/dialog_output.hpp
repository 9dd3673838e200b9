#pragma once
// What the Windows open dialog's PowerShell script prints, as pure text
// functions, so that they are tested on every system.

#include <optional>
#include <string>
#include <string_view>

namespace desk::platform {

// The script that shows the dialog. It asks for UTF-8 output: by default
// PowerShell writes into a pipe in the console's code page (852 on Czech
// Windows), which has no room for many letters of a file name.
extern const char* const dialogScript;

// The printed path read as UTF-8, without a leading byte-order mark and blank
// ends; nothing when the bytes are no valid UTF-8 (the setting did not take).
std::optional<std::string> utf8DialogOutput(std::string_view bytes);

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates or
// code points past U+10FFFF.
bool isUtf8(std::string_view bytes);

}  // namespace desk::platform
