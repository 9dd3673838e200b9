#include "discovery/sacn_source.hpp"

namespace desk::discovery {

void SacnSource::add(const wire::DiscoveryPage& page) {
  if (pages.empty()) {
    cid = page.cid;
    sourceName = page.sourceName;
  }
  pages.try_emplace(page.page, page.universes);
}

std::vector<std::uint16_t> SacnSource::universes() const {
  std::vector<std::uint16_t> all;
  for (const auto& [number, list] : pages) all.insert(all.end(), list.begin(), list.end());
  return all;
}

}  // namespace desk::discovery
