#include "recent/recent.hpp"

#include "app/messages.hpp"
#include "http/reply.hpp"
#include "json/read_json.hpp"
#include "platform/platform.hpp"

#include <algorithm>

namespace desk::recent {
namespace {

constexpr unsigned storeFolderPermissions = 0700;
constexpr unsigned storeFilePermissions = 0600;

// What the list file held, and so what a save may do with it.
struct StoredList {
  RecentList list;
  bool readable = true;  // false: a passing failure; the file must stay as it is
  bool invalid = false;  // the file holds no list; it is kept aside before a save
};

StoredList readStored(const std::string& store) {
  const auto file = platform::readWholeFile(store);
  switch (file.outcome) {
    case platform::ReadOutcome::missing: return {};
    case platform::ReadOutcome::failed: return {{}, false, false};
    case platform::ReadOutcome::read: break;
  }
  if (auto list = decodeRecentList(file.bytes)) return {std::move(*list), true, false};
  return {{}, true, true};
}

void replaceStored(const std::string& store, const StoredList& stored, const RecentList& list) {
  if (!stored.readable) return;
  // Under the lock no other save runs, and only one desk runs per user.
  platform::removeLeftoverTemporaries(store);
  // What cannot be kept aside is not overwritten either.
  if (stored.invalid && !platform::moveAside(store, store + asideSuffix)) return;
  platform::writeFileAtomically(store, encodeRecentList(list), storeFilePermissions);
}

}  // namespace

std::string recentStore() {
  const std::string folder = platform::configDirectory() + "/orvanteel";
  platform::makeDirectories(folder, storeFolderPermissions);
  return folder + "/recent-html.json";
}

RecentList loadRecent(RecentState& state) {
  const std::lock_guard lock(state.listMutex);
  return readStored(recentStore()).list;
}

void rememberRecent(RecentState& state, const std::string& path) {
  const std::string clean = platform::cleanPath(path);
  const std::lock_guard lock(state.listMutex);
  const std::string store = recentStore();
  const auto stored = readStored(store);
  replaceStored(store, stored, withRemembered(stored.list, clean, platform::lastPathElement(clean)));
}

RecentList existingRecent(RecentState& state) {
  const std::lock_guard lock(state.listMutex);
  const std::string store = recentStore();
  const auto stored = readStored(store);
  auto kept = keepExisting(stored.list, platform::isRegularFile, platform::lastPathElement);
  replaceStored(store, stored, kept);
  return kept;
}

std::optional<std::string> chooseHTML() {
  const auto choice = platform::chooseHtmlFile();
  if (choice.failed) return std::nullopt;
  return std::string(trimSpace(choice.path));
}

http::Reply serveChosenHTML(RecentState& state, const std::string& path) {
  auto file = platform::readWholeFile(path);
  if (file.outcome != platform::ReadOutcome::read) return http::errorReply(404, messages::fileGone);
  rememberRecent(state, path);
  return http::jsonReply(
      200, json::Map{{"html", std::move(file.bytes)}, {"name", platform::lastPathElement(path)}, {"path", path}});
}

http::Reply recentList(RecentState& state, const http::Request&) {
  return http::jsonReply(200, json::Map{{"files", recentJson(existingRecent(state))}});
}

http::Reply pickHTML(RecentState& state, const http::Request& request) {
  if (request.method != "POST") return http::errorReply(405, messages::pickIsPost);
  const auto chosen = chooseHTML();
  if (!chosen || chosen->empty()) return http::jsonReply(200, json::Map{{"path", ""}});
  return serveChosenHTML(state, *chosen);
}

http::Reply openRecent(RecentState& state, const http::Request& request) {
  const auto value = json::firstValue(request.body, request.bodyCut);
  const auto members = value ? json::recordMembers(*value) : std::nullopt;
  std::string path;
  if (!members || !json::readText(*members, "path", path)) return http::errorReply(400, messages::pathMissing);
  path = platform::cleanPath(path);
  const auto stored = loadRecent(state);
  const bool listed =
      std::any_of(stored.begin(), stored.end(), [&path](const RecentFile& entry) { return entry.path == path; });
  if (!listed) return http::errorReply(403, messages::fileNotListed);
  return serveChosenHTML(state, path);
}

}  // namespace desk::recent
