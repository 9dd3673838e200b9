#pragma once
// Desktop entry files: the link handler and the login start.

#include <string>
#include <string_view>

namespace desk::platform::linux_impl {

// One argument of an Exec key, quoted: in double quotes with `"`, `` ` ``,
// `$` and `\` escaped by a backslash, and `%` doubled so it is no field code.
std::string quoteExecArgument(std::string_view argument);

// A text as the value of a string key: backslash, line feed, tab and carriage
// return escaped. Readers undo this before they split the Exec key.
std::string escapeStringValue(std::string_view text);

// The whole Exec value that starts `executable` followed by `rest` (field
// codes and switches, written as they are).
std::string execValue(std::string_view executable, std::string_view rest);

// "orvanteel.desktop" in the applications folder: opens orvanteel links.
std::string linkHandlerEntry(std::string_view executable);

// "orvanteel.desktop" in the autostart folder: starts in the background.
std::string loginEntry(std::string_view executable);

}  // namespace desk::platform::linux_impl
