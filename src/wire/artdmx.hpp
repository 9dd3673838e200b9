#pragma once
// ArtDmx of Art-Net 4 (OpDmx): always a full frame of 512 slots, 530 bytes.

#include "wire/dmx.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace desk::wire {

inline constexpr std::size_t artDmxLength = 530;
using ArtDmx = std::array<std::uint8_t, artDmxLength>;

namespace artDmxAt {
inline constexpr std::size_t id = 0;
inline constexpr std::size_t opcode = 8;  // low byte first
inline constexpr std::size_t versionHi = 10;
inline constexpr std::size_t versionLo = 11;
inline constexpr std::size_t sequence = 12;
inline constexpr std::size_t physical = 13;
inline constexpr std::size_t subUni = 14;
inline constexpr std::size_t net = 15;
inline constexpr std::size_t lengthHi = 16;
inline constexpr std::size_t lengthLo = 17;
inline constexpr std::size_t data = 18;
}  // namespace artDmxAt

// Only the low 15 bits of `portAddress` go on the wire (32768 gives 0).
ArtDmx artDmx(std::uint32_t portAddress, const Slots& slots, std::uint8_t sequence);

}  // namespace desk::wire
