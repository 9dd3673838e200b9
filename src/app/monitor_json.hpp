#pragma once
// The monitor socket's texts: the watch a page sends, and what the desk
// pushes back. Layout in docs/monitor-socket.md.

#include "app/monitor_desk.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desk::app {

// The page's watch, or nothing with `why` set (the socket's close reason).
std::optional<MonitorWatch> readWatch(std::string_view message, std::string& why);

std::string watchingText(const sacn::Watching& watching);
std::string levelsText(const monitor::UniverseKey& key, const monitor::Merged& merged);
std::string sourcesText(const std::vector<monitor::UniverseRow>& universes, const monitor::SourceRows& rows,
                        const monitor::Counts& counts);

// The "watched" message is joined from pieces made once a beat and shared by
// every page: a universe whole or named alone, and each of its sources.
std::string watchedUniverseText(const monitor::UniverseKey& key, const monitor::Merged& merged, bool priorities);
std::string watchedUniverseText(const monitor::UniverseKey& key);
std::vector<std::string> watchedSourceTexts(const monitor::SourceRows& rows);
std::string watchedText(const std::vector<std::string_view>& universes, const std::vector<std::string_view>& sources);

}  // namespace desk::app
