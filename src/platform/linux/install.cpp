#include "platform/platform.hpp"

namespace desk::platform {

// Login start and link handler registration land with the recent-files work.
void install() {}

}  // namespace desk::platform
