#include "wire/frame_message.hpp"

namespace desk::wire {
namespace {

constexpr std::uint8_t version = 1;
constexpr std::uint8_t multicastFlag = 0x01;
constexpr std::uint8_t sourceFlag = 0x02;

// Reads big-endian numbers off the front of the bytes it is given; every read
// says whether the bytes were there.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool byte(std::uint8_t& out) {
    if (left() < 1) return false;
    out = bytes_[at_++];
    return true;
  }
  bool u16(std::uint16_t& out) {
    if (left() < 2) return false;
    out = static_cast<std::uint16_t>(bytes_[at_] << 8 | bytes_[at_ + 1]);
    at_ += 2;
    return true;
  }
  bool u32(std::uint32_t& out) {
    if (left() < 4) return false;
    out = std::uint32_t{bytes_[at_]} << 24 | std::uint32_t{bytes_[at_ + 1]} << 16 |
          std::uint32_t{bytes_[at_ + 2]} << 8 | std::uint32_t{bytes_[at_ + 3]};
    at_ += 4;
    return true;
  }
  bool address(net::Ipv4& out) {
    if (left() < 4) return false;
    for (auto& part : out) part = bytes_[at_++];
    return true;
  }
  bool span(std::size_t length, std::span<const std::uint8_t>& out) {
    if (left() < length) return false;
    out = bytes_.subspan(at_, length);
    at_ += length;
    return true;
  }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::optional<FrameMessageError> readPacket(Reader& in, FramePacket& packet) {
  std::uint8_t protocol = 0, flags = 0, count = 0;
  net::Ipv4 source{};
  std::uint16_t length = 0;
  if (!in.byte(protocol)) return FrameMessageError{"packet record cut before its protocol"};
  if (protocol != 1 && protocol != 2) return FrameMessageError{"unknown protocol"};
  if (!in.byte(flags)) return FrameMessageError{"packet record cut before its flags"};
  if ((flags & ~(multicastFlag | sourceFlag)) != 0) return FrameMessageError{"reserved packet flags set"};
  if (!in.address(source)) return FrameMessageError{"packet record cut in its source"};
  // Port 0 is refused per packet, with the text /send gives.
  if (!in.u16(packet.port)) return FrameMessageError{"packet record cut in its port"};
  if (!in.byte(count)) return FrameMessageError{"packet record cut before its destination count"};
  packet.protocol = static_cast<Protocol>(protocol);
  packet.multicast = (flags & multicastFlag) != 0;
  if (packet.multicast && count != 1) return FrameMessageError{"multicast without exactly one destination"};
  if ((flags & sourceFlag) != 0) {
    packet.source = source;
  } else if (source != net::Ipv4{}) {
    return FrameMessageError{"source address without its flag"};
  }
  packet.destinations.resize(count);
  for (auto& destination : packet.destinations) {
    if (!in.address(destination)) return FrameMessageError{"packet record cut in its destinations"};
  }
  if (!in.u16(length)) return FrameMessageError{"packet record cut in its length"};
  if (!in.span(length, packet.bytes)) return FrameMessageError{"packet bytes cut"};
  return std::nullopt;
}

}  // namespace

std::variant<FrameMessage, FrameMessageError> readFrameMessage(std::span<const std::uint8_t> message) {
  if (message.size() > frameMessageMax) return FrameMessageError{"message over 1 MiB"};
  Reader in(message);
  std::uint8_t messageVersion = 0, flags = 0;
  std::uint16_t count = 0;
  FrameMessage frame;
  if (!in.byte(messageVersion)) return FrameMessageError{"empty message"};
  if (messageVersion != version) return FrameMessageError{"unknown version"};
  if (!in.byte(flags)) return FrameMessageError{"message cut before its flags"};
  if (flags != 0) return FrameMessageError{"reserved message flags set"};
  if (!in.u32(frame.frame)) return FrameMessageError{"message cut in its frame number"};
  if (!in.u16(count)) return FrameMessageError{"message cut in its packet count"};
  if (count == 0 || count > framePacketsMax) return FrameMessageError{"packet count not 1 to 1024"};
  frame.packets.resize(count);
  for (auto& packet : frame.packets) {
    if (auto error = readPacket(in, packet)) return *error;
  }
  if (in.left() != 0) return FrameMessageError{"bytes left after the last packet"};
  return frame;
}

}  // namespace desk::wire
