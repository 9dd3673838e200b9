#pragma once
// The desk page's files, served from memory.

#include "http/message.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace desk::http {

struct EmbeddedFile {
  const char* path;  // "assets/js/ui.js"
  const unsigned char* data;
  std::size_t size;
};

class StaticTree {
 public:
  // The files below `top` of the embedded set, keyed by their path below it;
  // nothing when no file lies there.
  static std::optional<StaticTree> open(const EmbeddedFile* files, std::size_t count, std::string_view top);

  // GET or HEAD of a path; every other method is served the same way.
  Reply serve(const Request& request) const;

 private:
  std::map<std::string, std::string_view, std::less<>> files_;
};

// Content type by file extension.
std::string_view contentTypeFor(std::string_view path);

}  // namespace desk::http
