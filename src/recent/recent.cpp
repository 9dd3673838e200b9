#include "recent/recent.hpp"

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

std::optional<ChosenFile> openChosen(RecentState& state, const std::string& path) {
  auto file = platform::readWholeFile(path);
  if (file.outcome != platform::ReadOutcome::read) return std::nullopt;
  rememberRecent(state, path);
  return ChosenFile{std::move(file.bytes), platform::lastPathElement(path), path};
}

bool isListed(RecentState& state, const std::string& path) {
  const auto stored = loadRecent(state);
  return std::any_of(stored.begin(), stored.end(), [&path](const RecentFile& entry) { return entry.path == path; });
}

}  // namespace desk::recent
