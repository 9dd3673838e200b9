#pragma once
// The monitor socket's texts: the watch a page sends, and what the desk
// pushes back. Layout in docs/monitor-socket.md.

#include "app/monitor_desk.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace desk::app {

// The page's watch, or nothing with `why` set (the socket's close reason).
std::optional<MonitorWatch> readWatch(std::string_view message, std::string& why);

std::string watchingText(const sacn::Watching& watching);
std::string levelsText(const monitor::UniverseKey& key, const monitor::Merged& merged);
std::string sourcesText(const std::vector<monitor::UniverseRow>& universes, const monitor::SourceRows& rows,
                        const monitor::Counts& counts);

}  // namespace desk::app
