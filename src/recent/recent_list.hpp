#pragma once
// The rules of the recent list, apart from any file: what remembering a file
// does to it, which entries a listing keeps, and its JSON form.

#include "json/value.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desk::recent {

inline constexpr std::size_t recentLimit = 5;

struct RecentFile {
  std::string path;
  std::string name;  // last element of the path
};

using RecentList = std::vector<RecentFile>;

// `path` (already clean) at the head, then the stored entries with other
// paths, in their order, up to five in all. Paths compare exactly.
RecentList withRemembered(const RecentList& stored, const std::string& path, const std::string& name);

// The stored entries whose files are still there, each named afresh, up to five.
RecentList keepExisting(const RecentList& stored, const std::function<bool(const std::string&)>& isFile,
                        const std::function<std::string(const std::string&)>& nameOf);

// The list in the file's text; nothing unless it is a JSON array of objects
// whose `path` and `name`, where present, are texts.
std::optional<RecentList> decodeRecentList(std::string_view text);

// [{"path":...,"name":...},...], compact, no line feed.
json::Value recentJson(const RecentList& list);
std::string encodeRecentList(const RecentList& list);

// `text` without spaces, tabs, carriage returns and line feeds at either end.
std::string_view trimSpace(std::string_view text);

}  // namespace desk::recent
