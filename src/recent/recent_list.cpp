#include "recent/recent_list.hpp"

#include "json/read_json.hpp"

#include <boost/json/parse.hpp>

namespace desk::recent {

RecentList withRemembered(const RecentList& stored, const std::string& path, const std::string& name) {
  RecentList list{{path, name}};
  for (const auto& entry : stored) {
    if (list.size() >= recentLimit) break;
    if (entry.path != path) list.push_back(entry);
  }
  return list;
}

RecentList keepExisting(const RecentList& stored, const std::function<bool(const std::string&)>& isFile,
                        const std::function<std::string(const std::string&)>& nameOf) {
  RecentList kept;
  for (const auto& entry : stored) {
    if (kept.size() >= recentLimit) break;
    if (isFile(entry.path)) kept.push_back({entry.path, nameOf(entry.path)});
  }
  return kept;
}

std::optional<RecentList> decodeRecentList(std::string_view text) {
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;
  boost::json::error_code error;
  const auto value = boost::json::parse(text, error, {}, options);
  const auto* items = error ? nullptr : value.if_array();
  if (items == nullptr) return std::nullopt;
  RecentList list;
  for (const auto& item : *items) {
    const auto* members = item.if_object();
    RecentFile entry;
    if (members == nullptr || !json::readText(*members, "path", entry.path) ||
        !json::readText(*members, "name", entry.name))
      return std::nullopt;
    list.push_back(std::move(entry));
  }
  return list;
}

json::Value recentJson(const RecentList& list) {
  json::Array items;
  items.reserve(list.size());
  for (const auto& entry : list) items.emplace_back(json::Record{{"path", entry.path}, {"name", entry.name}});
  return items;
}

std::string encodeRecentList(const RecentList& list) {
  return json::encode(recentJson(list));
}

std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace desk::recent
