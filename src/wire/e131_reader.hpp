#pragma once
// Reader of the E1.31 (sACN) packets other sources send: data packets and
// synchronization packets, or the reason a datagram is neither.
//
// What a packet holds (source name, slots) is viewed in place: the result
// lives as long as the datagram's bytes do.

#include "wire/e131.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace desk::wire {

inline constexpr std::size_t e131SyncLength = 49;

namespace e131SyncAt {
inline constexpr std::size_t sequence = 44;
inline constexpr std::size_t syncAddress = 45;
inline constexpr std::size_t reserved = 47;
}  // namespace e131SyncAt

// Options bits beside streamTerminated (e131.hpp).
inline constexpr std::uint8_t previewData = 0x80;
inline constexpr std::uint8_t forceSynchronization = 0x20;

// What the slots of a data packet carry, by its start code.
enum class SlotMeaning {
  levels,      // start code 0x00
  priorities,  // 0xDD: each address's priority, 0 where the source does not drive it
  other,       // any other start code: read, for the caller to pass over
};

struct E131DataPacket {
  Cid cid{};
  std::string_view sourceName;    // cut at its first zero byte, at most 64 bytes
  std::uint8_t priority = 0;      // 0 to 200
  std::uint16_t syncAddress = 0;  // 0: not synchronized
  std::uint8_t sequence = 0;
  std::uint8_t options = 0;
  std::uint16_t universe = 0;  // 1 to 63999
  std::uint8_t startCode = 0;
  std::span<const std::uint8_t> slots;  // channel 1 first; 0 to 512 of them

  bool preview() const { return (options & previewData) != 0; }
  bool terminated() const { return (options & streamTerminated) != 0; }
  bool forceSync() const { return (options & forceSynchronization) != 0; }
  SlotMeaning meaning() const;
};

struct E131SyncPacket {
  Cid cid{};
  std::uint8_t sequence = 0;
  std::uint16_t syncAddress = 0;  // 1 to 63999

  bool operator==(const E131SyncPacket&) const = default;
};

// Why a datagram was not taken, for counting. Every kind but `discovery`
// says the datagram is malformed or of a kind this reader does not know.
enum class E131Refusal {
  tooShort,         // too short for its vectors (44 bytes), or for the packet they announce
  notAcn,           // preamble size, post-amble size or ACN packet identifier
  rootVector,       // neither data (4) nor extended (8)
  framingVector,    // not data (2) under data; neither sync (1) nor discovery (2) under extended
  discovery,        // universe discovery: well formed, read by readUniverseDiscovery
  lengthsDisagree,  // a layer's length (low 12 bits of flags and length) against its neighbours
                    // or against the property value count, or more than the datagram holds
  dmpLayer,         // DMP vector, address and data type, first address, increment, or a
                    // property value count outside 1 to 513
  universe,         // universe or sync address outside 1 to 63999 (a data packet's sync address may be 0)
  priority,         // above 200
};

// The kind's name in logs and counters: its enumerator's name, never changed.
std::string_view refusalName(E131Refusal refusal);

using E131Read = std::variant<E131DataPacket, E131SyncPacket, E131Refusal>;

// Reads one datagram from the sACN port. The root layer's length decides
// where the packet ends; bytes past it are ignored, not refused, as ACN lets
// a datagram carry further root-layer PDUs after the first.
E131Read readE131(std::span<const std::uint8_t> datagram);

}  // namespace desk::wire
