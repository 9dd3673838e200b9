#include "platform/platform.hpp"

namespace desk::platform {

// Arguments are bytes here, UTF-8 in every usual locale, and pass as they are.
std::vector<std::string> arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

}  // namespace desk::platform
