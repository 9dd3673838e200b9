#pragma once
// What the DMX packet builders share: one universe's 512 slot levels.

#include <array>
#include <cstddef>
#include <cstdint>

namespace desk::wire {

inline constexpr std::size_t dmxSlotCount = 512;
// Channel 1 at index 0.
using Slots = std::array<std::uint8_t, dmxSlotCount>;

}  // namespace desk::wire
