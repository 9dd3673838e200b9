#pragma once
// The levels a receiver makes of one universe's sources: per address the
// source of the highest priority, among equals the highest level.

#include "wire/dmx.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace desk::monitor {

// Names a source while the monitor keeps it; never given to another.
using SourceId = std::uint32_t;
inline constexpr SourceId noSource = 0;

struct Merged {
  wire::Slots levels{};
  std::array<SourceId, wire::dmxSlotCount> winners{};  // noSource where nothing drives the address
  wire::Slots priorities{};                            // the winner's there; Art-Net has none: 0
  bool operator==(const Merged&) const = default;
};

// One source as the merge takes it.
struct Contribution {
  SourceId id = noSource;
  const wire::Slots* levels = nullptr;
  // Per address, when the source sends them: 0 there means it does not drive
  // the address. Otherwise `priority` holds for every address.
  const wire::Slots* addressPriorities = nullptr;
  std::uint8_t priority = 0;
};

// A tie of priority and level stays with the earlier contribution.
Merged merge(std::span<const Contribution> sources);

}  // namespace desk::monitor
