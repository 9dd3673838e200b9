#pragma once
// Export files: the open dialog, reading a chosen file for the page, and the
// recent list of the last five files kept in the user's configuration.

#include "recent/recent_list.hpp"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace desk::recent {

// Bodies of /recent and /pick-html are not used.
inline constexpr std::size_t ignoredBodyLimit = 64 * 1024;

// A list file that holds no list is renamed to its name with this added
// before a fresh list replaces it, so nothing the user had is destroyed.
inline constexpr const char* asideSuffix = ".invalid";

// The recent list of one service: requests that change it take turns under
// this lock, so none loses another's entry.
struct RecentState {
  std::mutex listMutex;
};

// Path of the list file; creates its folder first (failures show later).
std::string recentStore();

// The stored list; empty when the file is missing, unreadable or not a list.
RecentList loadRecent(RecentState& state);

// Puts the file at the head of the list. Changes take turns under the state's lock;
// a list file that cannot be read for now is left as it is.
void rememberRecent(RecentState& state, const std::string& path);

// The stored entries whose files still exist; written back every time the
// file could be read.
RecentList existingRecent(RecentState& state);

// Shows the open dialog. The chosen path, trimmed (empty when cancelled), or
// nothing when no dialog could be shown.
std::optional<std::string> chooseHTML();

// A chosen file as the page gets it.
struct ChosenFile {
  std::string html;
  std::string name;
  std::string path;
};

// The file's text, remembering it; nothing when it cannot be read.
std::optional<ChosenFile> openChosen(RecentState& state, const std::string& path);

// Whether `path` (already cleaned) is on the stored list.
bool isListed(RecentState& state, const std::string& path);

}  // namespace desk::recent
