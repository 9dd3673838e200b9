#pragma once
// Everything between a parsed request and its reply: the CORS layer, the
// guard against foreign pages, the exact-path router and the static tree.

#include "http/route.hpp"
#include "http/static_tree.hpp"

#include <string_view>
#include <vector>

namespace desk::http {

class Front {
 public:
  Front(std::vector<Route> routes, StaticTree tree);

  // The route serving `path`, or nullptr for the static tree.
  const Route* find(std::string_view path) const;

  // How much of a request body to read for `path`.
  std::size_t bodyLimit(std::string_view path) const;

  Reply respond(const Request& request) const;

 private:
  std::vector<Route> routes_;
  StaticTree tree_;
};

}  // namespace desk::http
