#pragma once
// E1.31 (sACN) packets the desk sends: data packets (root, framing and DMP
// layers around 512 slots, 638 bytes), their per-address priority kin and
// universe discovery.

#include "wire/dmx.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace desk::wire {

inline constexpr std::size_t e131DataLength = 638;
using E131Data = std::array<std::uint8_t, e131DataLength>;
// The component identifier that names one source for all its life.
using Cid = std::array<std::uint8_t, 16>;

inline constexpr std::string_view e131SourceName = "Orvanteel";
inline constexpr std::uint8_t e131DefaultPriority = 100;
inline constexpr std::uint8_t e131MaxPriority = 200;
// Options bit: the source stops sending this universe.
inline constexpr std::uint8_t streamTerminated = 0x40;
inline constexpr std::uint16_t e131HighestUniverse = 63999;
inline constexpr std::size_t discoveryPerPage = 512;
// The start code of a data packet whose slots are each address's priority
// (0: the source leaves that address to others) instead of levels.
inline constexpr std::uint8_t perAddressPriorityStartCode = 0xdd;

// The ACN packet identifier, the preamble's size and each layer's vector:
// the same in every packet the desk builds or reads.
inline constexpr std::array<std::uint8_t, 12> acnPacketId = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
inline constexpr std::uint16_t acnPreambleSize = 0x0010;
inline constexpr std::size_t e131SourceNameWidth = 64;
// DMP address and data type: one-byte data at two-byte addresses that rise by one.
inline constexpr std::uint8_t dmpAddressType = 0xa1;

namespace e131Vector {
inline constexpr std::uint32_t rootData = 4;
inline constexpr std::uint32_t rootExtended = 8;
inline constexpr std::uint32_t framingData = 2;
inline constexpr std::uint32_t framingDiscovery = 2;
inline constexpr std::uint32_t framingSync = 1;
inline constexpr std::uint32_t discoveryList = 1;
inline constexpr std::uint8_t dmpSetProperty = 2;
}  // namespace e131Vector

namespace e131At {
inline constexpr std::size_t preamble = 0;
inline constexpr std::size_t postamble = 2;
inline constexpr std::size_t acnId = 4;
inline constexpr std::size_t rootFlags = 16;
inline constexpr std::size_t rootVector = 18;
inline constexpr std::size_t cid = 22;
inline constexpr std::size_t framingFlags = 38;
inline constexpr std::size_t framingVector = 40;
inline constexpr std::size_t sourceName = 44;
inline constexpr std::size_t priority = 108;
inline constexpr std::size_t syncAddress = 109;
inline constexpr std::size_t sequence = 111;
inline constexpr std::size_t options = 112;
inline constexpr std::size_t universe = 113;
inline constexpr std::size_t dmpFlags = 115;
inline constexpr std::size_t dmpVector = 117;
inline constexpr std::size_t addressType = 118;
inline constexpr std::size_t firstAddress = 119;
inline constexpr std::size_t increment = 121;
inline constexpr std::size_t valueCount = 123;
inline constexpr std::size_t startCode = 125;
inline constexpr std::size_t data = 126;
}  // namespace e131At

// Universe discovery keeps the root and the framing layer's name; its own
// layer follows the framing layer's reserved bytes.
namespace discoveryAt {
inline constexpr std::size_t reserved = 108;
inline constexpr std::size_t layerFlags = 112;
inline constexpr std::size_t layerVector = 114;
inline constexpr std::size_t page = 118;
inline constexpr std::size_t lastPage = 119;
inline constexpr std::size_t list = 120;
}  // namespace discoveryAt

// Only the low 16 bits of `universe` go on the wire; `priority` is written as
// given (the page's setting, 100 until it names one).
E131Data e131Data(std::uint32_t universe, const Slots& slots, std::uint8_t sequence, std::uint8_t priority,
                  const Cid& cid, std::uint8_t options = 0);

// The per-address priorities of `universe`: a data packet as above with start
// code 0xDD and `priorities` as its slots. Its options are always 0: the data
// packets' Stream_Terminated ends this stream too.
E131Data e131AddressPriority(std::uint32_t universe, const Slots& priorities, std::uint8_t sequence,
                             std::uint8_t priority, const Cid& cid);

// The universes a discovery packet may list: 1 to 63999, each once, rising.
std::vector<std::uint16_t> discoveryUniverses(std::span<const std::uint32_t> universes);

// One discovery page listing `list` (valid as above, at most 512).
std::vector<std::uint8_t> e131Discovery(std::span<const std::uint16_t> list, std::uint8_t page, std::uint8_t lastPage,
                                        const Cid& cid);

// Every page announcing `universes`, 512 a page; none for an empty list.
std::vector<std::vector<std::uint8_t>> e131DiscoveryPages(std::span<const std::uint32_t> universes, const Cid& cid);

}  // namespace desk::wire
