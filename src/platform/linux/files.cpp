#include "platform/platform.hpp"

namespace desk::platform {

// Placeholders until the export-file work lands.
std::optional<std::string> executablePath() { return std::nullopt; }
std::string configDirectory() { return "/tmp"; }
std::string cleanPath(std::string_view path) { return std::string(path); }
std::string lastPathElement(std::string_view path) { return std::string(path); }
bool writeFileAtomically(const std::string&, std::string_view, unsigned) { return false; }

}  // namespace desk::platform
