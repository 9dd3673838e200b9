#include "wire/artnet_rdm.hpp"

#include "wire/artnet_header.hpp"
#include "wire/rdm.hpp"

#include <algorithm>

namespace desk::wire {
namespace {

// ArtRdm fields, by byte offset.
constexpr std::size_t rdmVersionAt = 12;
constexpr std::size_t netAt = 21;
constexpr std::size_t commandAt = 22;  // 0x00 ArProcess
constexpr std::size_t addressAt = 23;
constexpr std::size_t frameAt = 24;
constexpr std::uint8_t rdmVersion = 0x01;  // E1.20
constexpr std::uint8_t arProcess = 0x00;

}  // namespace

std::vector<std::uint8_t> artRdm(int portAddress, std::span<const std::uint8_t> frame) {
  if (!frame.empty() && frame[0] == startCode) frame = frame.subspan(1);
  const auto head = artNetPacket<artRdmHeaderLength>(opRdm);
  std::vector<std::uint8_t> packet(artRdmHeaderLength + frame.size());
  std::copy(head.begin(), head.end(), packet.begin());
  std::copy(frame.begin(), frame.end(), packet.begin() + frameAt);
  packet[rdmVersionAt] = rdmVersion;
  packet[netAt] = static_cast<std::uint8_t>((portAddress >> 8) & 0x7F);
  packet[commandAt] = arProcess;
  packet[addressAt] = static_cast<std::uint8_t>(portAddress & 0xFF);
  return packet;
}

std::optional<ArtRdmPacket> readArtRdm(std::span<const std::uint8_t> packet) {
  if (packet.size() < frameAt || artNetOpCode(packet) != opRdm) return std::nullopt;
  ArtRdmPacket read;
  read.portAddress = ((packet[netAt] & 0x7F) << 8) | packet[addressAt];
  read.command = packet[commandAt];
  const auto carried = packet.subspan(frameAt);
  // Without its start code a frame begins with the sub-start code (0x01).
  if (carried.empty() || carried[0] != startCode) read.frame.push_back(startCode);
  read.frame.insert(read.frame.end(), carried.begin(), carried.end());
  return read;
}

}  // namespace desk::wire
