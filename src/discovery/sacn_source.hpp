#pragma once
// One sACN source as discovery gathers it from its universe-discovery pages.

#include "wire/universe_discovery.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace desk::discovery {

// One source gathered from its pages: a list longer than 512 universes
// needs more than one.
struct SacnSource {
  wire::Cid cid{};
  std::string sourceName;                                    // from the first page heard
  std::map<std::uint8_t, std::vector<std::uint16_t>> pages;  // page number -> its list

  // Keeps the first copy of every page.
  void add(const wire::DiscoveryPage& page);
  // All pages heard, in page order.
  std::vector<std::uint16_t> universes() const;
};

}  // namespace desk::discovery
