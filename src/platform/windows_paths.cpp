#include "platform/windows_paths.hpp"

#include <vector>

namespace desk::platform {
namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

// Length of the volume at the front: "C:" or "\\host\share".
std::size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return 2;
  }
  if (path.size() >= 5 && separator(path[0]) && separator(path[1]) && !separator(path[2]) && path[2] != '.') {
    std::size_t host = 2;
    while (host < path.size() && !separator(path[host])) ++host;
    if (host >= path.size() - 1) return 0;
    std::size_t share = host + 1;
    if (separator(path[share])) return 0;
    while (share < path.size() && !separator(path[share])) ++share;
    return share;
  }
  return 0;
}

}  // namespace

std::string windowsCleanPath(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  std::string out(path.substr(0, volume));
  for (auto& c : out) {
    if (c == '/') c = '\\';
  }
  const std::string_view rest = path.substr(volume);
  const bool rooted = !rest.empty() && separator(rest.front());

  std::vector<std::string_view> elements;
  std::size_t position = 0;
  while (position < rest.size()) {
    while (position < rest.size() && separator(rest[position])) ++position;
    std::size_t end = position;
    while (end < rest.size() && !separator(rest[end])) ++end;
    const std::string_view element = rest.substr(position, end - position);
    position = end;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);  // climbing above a relative start stays
      }
      continue;
    }
    elements.push_back(element);
  }

  if (rooted) out += '\\';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '\\';
    out.append(elements[i]);
  }
  if (!rooted && elements.empty()) out += '.';
  return out;
}

std::string windowsLastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && separator(path.back())) path.remove_suffix(1);
  path.remove_prefix(std::min(volumeLength(path), path.size()));
  if (path.empty()) return "\\";
  const auto last = path.find_last_of("\\/");
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

}  // namespace desk::platform
