#pragma once
// DMX packets as the page builds them, one line per field, for the tests of
// the packet checks and of the relay.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace desk::fixtures {

using Bytes = std::vector<std::uint8_t>;

inline void put(Bytes& packet, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
}

// An ArtDmx packet of 512 channels, as the page builds it.
inline Bytes artDmx() {
  Bytes packet(530, 0);
  put(packet, 0, {'A', 'r', 't', '-', 'N', 'e', 't', 0});  // ID
  put(packet, 8, {0x00, 0x50});                            // OpDmx 0x5000, low byte first
  put(packet, 10, {0x00, 0x0e});                           // protocol version 14, high byte first
  put(packet, 12, {0x01});                                 // sequence
  put(packet, 13, {0x00});                                 // physical port
  put(packet, 14, {0x07, 0x00});                           // SubUni, Net
  put(packet, 16, {0x02, 0x00});                           // 512 channels, high byte first
  packet[18] = 0xff;                                       // channel 1
  return packet;
}

// An E1.31 data packet of 512 channels for `universe`, as the page builds it.
inline Bytes e131Data(std::uint16_t universe) {
  Bytes packet(638, 0);
  put(packet, 0, {0x00, 0x10});                                            // preamble size
  put(packet, 2, {0x00, 0x00});                                            // postamble size
  put(packet, 4, {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0});  // ACN packet identifier
  put(packet, 16, {0x72, 0x6e});                                           // root flags and length 622
  put(packet, 18, {0x00, 0x00, 0x00, 0x04});                               // root vector: E1.31 data
  put(packet, 22, {0x11, 0x22});                                           // CID (16 bytes, first two)
  put(packet, 38, {0x72, 0x58});                                           // framing flags and length 600
  put(packet, 40, {0x00, 0x00, 0x00, 0x02});                               // framing vector: data packet
  put(packet, 44, {'O', 'r', 'v'});                                        // source name (64 bytes)
  put(packet, 108, {100});                                                 // priority
  put(packet, 111, {0x01});                                                // sequence
  put(packet, 113, {static_cast<std::uint8_t>(universe >> 8), static_cast<std::uint8_t>(universe)});  // universe
  put(packet, 115, {0x72, 0x0b});  // DMP flags and length 523
  put(packet, 117, {0x02});        // DMP vector: set property
  put(packet, 118, {0xa1});        // address and data type
  put(packet, 121, {0x00, 0x01});  // address increment
  put(packet, 123, {0x02, 0x01});  // 513 values: the start code and 512 channels
  return packet;
}

}  // namespace desk::fixtures
