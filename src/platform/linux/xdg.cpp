#include "platform/linux/xdg.hpp"

#include <cstdlib>
#include <string_view>

namespace desk::platform::linux_impl {
namespace {

std::optional<std::string> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> userDirectory(const char* variable, const char* fallback) {
  if (auto direct = absoluteVariable(variable)) return direct;
  auto home = absoluteVariable("HOME");
  if (!home) return std::nullopt;
  if (home->back() != '/') home->push_back('/');
  return *home + fallback;
}

std::string temporaryDirectory() {
  return absoluteVariable("TMPDIR").value_or("/tmp");
}

}  // namespace desk::platform::linux_impl
