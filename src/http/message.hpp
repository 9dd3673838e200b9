#pragma once
// Requests and replies as handlers see them: no sockets, no threads.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desk::http {

struct Request {
  std::string method;  // as sent, compared exactly
  std::string path;    // the target without its query
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::string body;        // at most the route's body limit
  bool bodyCut = false;    // the body went on past the limit
  bool bodyBroken = false;  // the connection broke before the body ended
};

struct Reply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

}  // namespace desk::http
