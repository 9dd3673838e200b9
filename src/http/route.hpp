#pragma once

#include "http/message.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace desk::http {

using Handler = std::function<Reply(const Request&)>;

// Who may call a route from a web page. Requests without an Origin header
// (native programs) are served either way.
enum class Access {
  anyOrigin,  // open to every page: keeping the service alive, the snapshot
  pageOnly,   // acts on this computer: only the desk page's own origin
};

struct Route {
  std::string path;  // matched exactly
  Handler handler;
  Access access = Access::pageOnly;
  std::size_t bodyLimit = 1024 * 1024;  // bytes of the body the handler sees
};

}  // namespace desk::http
