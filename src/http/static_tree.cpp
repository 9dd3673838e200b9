#include "http/static_tree.hpp"

namespace desk::http {

std::optional<StaticTree> StaticTree::open(const EmbeddedFile* files, std::size_t count, std::string_view top) {
  StaticTree tree;
  const std::string prefix = std::string(top) + "/";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view path = files[i].path;
    if (path.substr(0, prefix.size()) != prefix) continue;
    tree.files_.emplace(std::string(path.substr(prefix.size())),
                        std::string_view(reinterpret_cast<const char*>(files[i].data), files[i].size));
  }
  if (tree.files_.empty()) return std::nullopt;
  return tree;
}

std::string_view contentTypeFor(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? "" : path.substr(dot);
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".ico") return "image/x-icon";
  if (extension == ".png") return "image/png";
  if (extension == ".svg") return "image/svg+xml";
  return "application/octet-stream";
}

Reply StaticTree::serve(const Request& request) const {
  std::string_view name = request.path;
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (name.empty()) name = "index.html";
  const auto file = files_.find(name);
  Reply reply;
  if (file == files_.end()) {
    reply.status = 404;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = "404 page not found\n";
    return reply;
  }
  reply.contentType = contentTypeFor(file->first);
  reply.body.assign(file->second);
  return reply;
}

}  // namespace desk::http
