#pragma once
// Requests and replies as handlers see them: no sockets, no threads.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desk::http {

struct Request {
  std::string method;  // as sent, compared exactly
  std::string path;    // the target without its query
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::string body;         // at most the route's body limit; empty when the body broke
  bool bodyCut = false;     // the body went on past the limit
  bool bodyBroken = false;  // the body could not be read to its end
};

struct Reply {
  unsigned status = 200;
  // Whether the CORS fields go first (the front sets it on every reply).
  bool cors = false;
  // A constant text, so that setting it costs nothing; none when empty.
  std::string_view contentType;
  std::vector<std::pair<std::string, std::string>> headers;  // after Content-Type
  std::string body;
  // Bytes kept elsewhere (the stored snapshot) that are the body instead of
  // `body`: written from where they lie, so that a reply costs no copy.
  std::shared_ptr<const std::string> sharedBody;
  // Runs once the reply has been written (or writing it failed), never before.
  std::function<void()> afterSent;
  // Completes a reply whose status and body wait for work that is done in one
  // go for many requests (datagrams that leave together). Called once, on the
  // thread that ran the handler, before the reply is written.
  std::function<void(Reply&)> finish;
};

}  // namespace desk::http
