#include "wire/e131.hpp"

#include <algorithm>

namespace desk::wire {
namespace {

constexpr std::uint16_t dmpValueCount = dmxSlotCount + 1;  // the start code and the slots
constexpr std::uint8_t levelsStartCode = 0x00;

void put16(std::span<std::uint8_t> packet, std::size_t at, std::uint16_t value) {
  packet[at] = static_cast<std::uint8_t>(value >> 8);
  packet[at + 1] = static_cast<std::uint8_t>(value & 0xff);
}

void put32(std::span<std::uint8_t> packet, std::size_t at, std::uint32_t value) {
  put16(packet, at, static_cast<std::uint16_t>(value >> 16));
  put16(packet, at + 2, static_cast<std::uint16_t>(value & 0xffff));
}

// A layer's flags (0x7) and its length from `at` to the packet's end.
void putFlags(std::span<std::uint8_t> packet, std::size_t at) {
  put16(packet, at, static_cast<std::uint16_t>(0x7000 | (packet.size() - at)));
}

void putRoot(std::span<std::uint8_t> packet, std::uint32_t vector, const Cid& cid) {
  put16(packet, e131At::preamble, acnPreambleSize);
  std::ranges::copy(acnPacketId, packet.begin() + e131At::acnId);
  putFlags(packet, e131At::rootFlags);
  put32(packet, e131At::rootVector, vector);
  std::ranges::copy(cid, packet.begin() + e131At::cid);
}

void putFraming(std::span<std::uint8_t> packet, std::uint32_t vector) {
  putFlags(packet, e131At::framingFlags);
  put32(packet, e131At::framingVector, vector);
  std::ranges::copy(e131SourceName, packet.begin() + e131At::sourceName);
}

// A data packet of either start code: the layers are the same.
E131Data dataPacket(std::uint32_t universe, std::uint8_t startCode, const Slots& slots, std::uint8_t sequence,
                    std::uint8_t priority, const Cid& cid, std::uint8_t options) {
  E131Data packet{};
  putRoot(packet, e131Vector::rootData, cid);
  putFraming(packet, e131Vector::framingData);
  packet[e131At::priority] = priority;
  packet[e131At::sequence] = sequence;
  packet[e131At::options] = options;
  put16(packet, e131At::universe, static_cast<std::uint16_t>(universe & 0xffff));
  putFlags(packet, e131At::dmpFlags);
  packet[e131At::dmpVector] = e131Vector::dmpSetProperty;
  packet[e131At::addressType] = dmpAddressType;
  put16(packet, e131At::increment, 1);
  put16(packet, e131At::valueCount, dmpValueCount);
  packet[e131At::startCode] = startCode;
  std::ranges::copy(slots, packet.begin() + e131At::data);
  return packet;
}

}  // namespace

E131Data e131Data(std::uint32_t universe, const Slots& slots, std::uint8_t sequence, std::uint8_t priority,
                  const Cid& cid, std::uint8_t options) {
  return dataPacket(universe, levelsStartCode, slots, sequence, priority, cid, options);
}

E131Data e131AddressPriority(std::uint32_t universe, const Slots& priorities, std::uint8_t sequence,
                             std::uint8_t priority, const Cid& cid) {
  return dataPacket(universe, perAddressPriorityStartCode, priorities, sequence, priority, cid, 0);
}

std::vector<std::uint16_t> discoveryUniverses(std::span<const std::uint32_t> universes) {
  std::vector<std::uint16_t> list;
  for (const auto universe : universes) {
    if (universe >= 1 && universe <= e131HighestUniverse) list.push_back(static_cast<std::uint16_t>(universe));
  }
  // Iterator forms: clang 14 cannot use libstdc++ 12's ranges::unique.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

std::vector<std::uint8_t> e131Discovery(std::span<const std::uint16_t> list, std::uint8_t page, std::uint8_t lastPage,
                                        const Cid& cid) {
  const auto count = std::min(list.size(), discoveryPerPage);
  std::vector<std::uint8_t> packet(discoveryAt::list + 2 * count);
  putRoot(packet, e131Vector::rootExtended, cid);
  putFraming(packet, e131Vector::framingDiscovery);
  putFlags(packet, discoveryAt::layerFlags);
  put32(packet, discoveryAt::layerVector, e131Vector::discoveryList);
  packet[discoveryAt::page] = page;
  packet[discoveryAt::lastPage] = lastPage;
  for (std::size_t i = 0; i < count; ++i) put16(packet, discoveryAt::list + 2 * i, list[i]);
  return packet;
}

std::vector<std::vector<std::uint8_t>> e131DiscoveryPages(std::span<const std::uint32_t> universes, const Cid& cid) {
  const auto list = discoveryUniverses(universes);
  const auto pages = (list.size() + discoveryPerPage - 1) / discoveryPerPage;
  std::vector<std::vector<std::uint8_t>> packets;
  for (std::size_t page = 0; page < pages; ++page) {
    const auto from = page * discoveryPerPage;
    const auto part = std::span(list).subspan(from, std::min(discoveryPerPage, list.size() - from));
    packets.push_back(e131Discovery(part, static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(pages - 1), cid));
  }
  return packets;
}

}  // namespace desk::wire
