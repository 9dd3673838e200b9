#include "platform/platform.hpp"

namespace desk::platform {

// Placeholder until the export-file work lands: no dialog available.
FileChoice chooseHtmlFile() { return FileChoice{{}, true}; }

}  // namespace desk::platform
