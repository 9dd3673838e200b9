#include "wire/e131_reader.hpp"

#include "wire/bytes.hpp"

#include <algorithm>

namespace desk::wire {
namespace {

constexpr std::uint16_t mostValues = dmxSlotCount + 1;  // the start code and 512 slots

// Where a layer ends by its own length: the low 12 bits of its flags and
// length count the bytes from that field on.
std::size_t layerEnd(std::span<const std::uint8_t> packet, std::size_t at) {
  return at + (bigEndian16(packet, at) & 0x0fff);
}

bool isUniverse(std::uint16_t number) {
  return number >= 1 && number <= e131HighestUniverse;
}

std::string_view nameField(std::span<const std::uint8_t> packet) {
  const auto field = packet.subspan(e131At::sourceName, e131SourceNameWidth);
  const auto length = std::find(field.begin(), field.end(), 0) - field.begin();
  return {reinterpret_cast<const char*>(field.data()), static_cast<std::size_t>(length)};
}

E131Read readData(std::span<const std::uint8_t> packet) {
  if (packet.size() < e131At::data) return E131Refusal::tooShort;
  // Every layer ends where the property values do.
  const auto valueCount = bigEndian16(packet, e131At::valueCount);
  const auto end = e131At::startCode + valueCount;
  if (layerEnd(packet, e131At::rootFlags) != end || layerEnd(packet, e131At::framingFlags) != end ||
      layerEnd(packet, e131At::dmpFlags) != end || end > packet.size())
    return E131Refusal::lengthsDisagree;
  if (packet[e131At::dmpVector] != e131Vector::dmpSetProperty || packet[e131At::addressType] != dmpAddressType ||
      bigEndian16(packet, e131At::firstAddress) != 0 || bigEndian16(packet, e131At::increment) != 1 || valueCount < 1 ||
      valueCount > mostValues)
    return E131Refusal::dmpLayer;

  E131DataPacket data;
  data.universe = bigEndian16(packet, e131At::universe);
  data.syncAddress = bigEndian16(packet, e131At::syncAddress);
  if (!isUniverse(data.universe) || (data.syncAddress != 0 && !isUniverse(data.syncAddress)))
    return E131Refusal::universe;
  data.priority = packet[e131At::priority];
  if (data.priority > e131MaxPriority) return E131Refusal::priority;
  std::copy_n(packet.begin() + e131At::cid, data.cid.size(), data.cid.begin());
  data.sourceName = nameField(packet);
  data.sequence = packet[e131At::sequence];
  data.options = packet[e131At::options];
  data.startCode = packet[e131At::startCode];
  data.slots = packet.subspan(e131At::data, valueCount - 1u);
  return data;
}

E131Read readSync(std::span<const std::uint8_t> packet) {
  if (packet.size() < e131SyncLength) return E131Refusal::tooShort;
  if (layerEnd(packet, e131At::rootFlags) != e131SyncLength || layerEnd(packet, e131At::framingFlags) != e131SyncLength)
    return E131Refusal::lengthsDisagree;
  E131SyncPacket sync;
  sync.syncAddress = bigEndian16(packet, e131SyncAt::syncAddress);
  if (!isUniverse(sync.syncAddress)) return E131Refusal::universe;
  std::copy_n(packet.begin() + e131At::cid, sync.cid.size(), sync.cid.begin());
  sync.sequence = packet[e131SyncAt::sequence];
  return sync;
}

}  // namespace

SlotMeaning E131DataPacket::meaning() const {
  if (startCode == 0) return SlotMeaning::levels;
  if (startCode == perAddressPriorityStartCode) return SlotMeaning::priorities;
  return SlotMeaning::other;
}

std::string_view refusalName(E131Refusal refusal) {
  switch (refusal) {
    case E131Refusal::tooShort: return "tooShort";
    case E131Refusal::notAcn: return "notAcn";
    case E131Refusal::rootVector: return "rootVector";
    case E131Refusal::framingVector: return "framingVector";
    case E131Refusal::discovery: return "discovery";
    case E131Refusal::lengthsDisagree: return "lengthsDisagree";
    case E131Refusal::dmpLayer: return "dmpLayer";
    case E131Refusal::universe: return "universe";
    case E131Refusal::priority: return "priority";
  }
  return "unknown";
}

E131Read readE131(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < e131At::framingVector + 4) return E131Refusal::tooShort;
  if (bigEndian16(datagram, e131At::preamble) != acnPreambleSize || bigEndian16(datagram, e131At::postamble) != 0 ||
      !std::equal(acnPacketId.begin(), acnPacketId.end(), datagram.begin() + e131At::acnId))
    return E131Refusal::notAcn;
  const auto root = bigEndian32(datagram, e131At::rootVector);
  const auto framing = bigEndian32(datagram, e131At::framingVector);
  if (root == e131Vector::rootData) {
    if (framing != e131Vector::framingData) return E131Refusal::framingVector;
    return readData(datagram);
  }
  if (root != e131Vector::rootExtended) return E131Refusal::rootVector;
  if (framing == e131Vector::framingSync) return readSync(datagram);
  if (framing == e131Vector::framingDiscovery) return E131Refusal::discovery;
  return E131Refusal::framingVector;
}

}  // namespace desk::wire
