#pragma once
// Windows path rules as pure text functions, so that they are tested on every
// system: lexical cleaning and the last element.

#include <string>
#include <string_view>

namespace desk::platform {

// "/" becomes "\", runs of separators become one, "." elements go, ".."
// removes the element before it where there is one, a trailing separator goes
// (except after a bare root), and the empty path becomes ".". A drive ("C:")
// or a share ("\\host\share") stays in front.
std::string windowsCleanPath(std::string_view path);

// The part after the last separator, trailing separators ignored.
std::string windowsLastElement(std::string_view path);

}  // namespace desk::platform
