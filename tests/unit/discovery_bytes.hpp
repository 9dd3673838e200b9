#pragma once
// Byte fixtures of the discovery packets, written one field per line so that
// a failing case points at its byte. Shared by the reader tests and the fuzz
// seeds.

#include "fixture_fields.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace desk::discovery::fixtures {

using desk::fixtures::Bytes;
using desk::fixtures::join;
using desk::fixtures::text;
using desk::fixtures::zeros;

// A complete Art-Net 4 ArtPollReply of 239 bytes: two ports at Net 1, Sub 2,
// the first one outputting.
inline Bytes artPollReply() {
  return join({
      {'A', 'r', 't', '-', 'N', 'e', 't', 0},              // 0-7     ID
      {0x00, 0x21},                                        // 8-9     OpCode OpPollReply, low byte first
      {10, 0, 0, 7},                                       // 10-13   IP Address
      {0x36, 0x19},                                        // 14-15   Port 6454, low byte first
      {0x01, 0x02},                                        // 16-17   VersInfo
      {0x01},                                              // 18      NetSwitch
      {0x02},                                              // 19      SubSwitch
      {0x12, 0x34},                                        // 20-21   Oem 0x1234, high byte first
      {0x00},                                              // 22      Ubea version
      {0xE0},                                              // 23      Status1
      {0x4C, 0x41},                                        // 24-25   EstaMan 0x414C ("AL"), low byte first
      text("Stage L", 18),                                 // 26-43   ShortName
      text("Stage left truss", 64),                        // 44-107  LongName
      text("#0001 [0042] Power On Tests successful", 64),  // 108-171 NodeReport
      {0x00, 0x02},                                        // 172-173 NumPorts, high byte first
      {0x80, 0x80, 0x00, 0x00},                            // 174-177 PortTypes
      {0x00, 0x00, 0x00, 0x00},                            // 178-181 GoodInput
      {0x80, 0x00, 0x00, 0x00},                            // 182-185 GoodOutputA: port 1 outputting
      {0x00, 0x00, 0x00, 0x00},                            // 186-189 SwIn
      {0x03, 0x04, 0x00, 0x00},                            // 190-193 SwOut
      {0x00},                                              // 194     AcnPriority
      {0x00},                                              // 195     SwMacro
      {0x00},                                              // 196     SwRemote
      {0x00, 0x00, 0x00},                                  // 197-199 Spare
      {0x00},                                              // 200     Style StNode
      {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},                // 201-206 MAC, high byte first
      {10, 0, 0, 7},                                       // 207-210 BindIp
      {0x01},                                              // 211     BindIndex
      {0x0E},                                              // 212     Status2
      {0x00, 0x00, 0x00, 0x00},                            // 213-216 GoodOutputB
      {0x00},                                              // 217     Status3
      zeros(6),                                            // 218-223 DefaultRespUID
      {0x00, 0x00},                                        // 224-225 User
      {0x00, 0x00},                                        // 226-227 RefreshRate
      zeros(11),                                           // 228-238 Filler
  });
}

// Byte offsets the reader tests change.
inline constexpr std::size_t opCodeAt = 8;
inline constexpr std::size_t ipAt = 10;
inline constexpr std::size_t netSwitchAt = 18;
inline constexpr std::size_t subSwitchAt = 19;
inline constexpr std::size_t oemAt = 20;
inline constexpr std::size_t estaAt = 24;
inline constexpr std::size_t shortNameAt = 26;
inline constexpr std::size_t longNameAt = 44;
inline constexpr std::size_t numPortsAt = 172;
inline constexpr std::size_t portTypesAt = 174;
inline constexpr std::size_t goodInputAt = 178;
inline constexpr std::size_t goodOutputAt = 182;
inline constexpr std::size_t swInAt = 186;
inline constexpr std::size_t swOutAt = 190;

// An E1.31 universe-discovery packet from "Console A" listing `universes`,
// page `page` of pages 0 to `lastPage`.
inline Bytes sacnDiscovery(const std::vector<std::uint16_t>& universes, std::uint8_t page = 0,
                           std::uint8_t lastPage = 0) {
  Bytes list;
  for (const auto universe : universes) {
    list.push_back(static_cast<std::uint8_t>(universe >> 8));
    list.push_back(static_cast<std::uint8_t>(universe & 0xFF));
  }
  const auto length = [&](std::size_t from) {
    const std::size_t count = 120 + list.size() - from;
    return Bytes{static_cast<std::uint8_t>(0x70 | (count >> 8)), static_cast<std::uint8_t>(count & 0xFF)};
  };
  return join({
      {0x00, 0x10},                                            // 0-1     Preamble Size
      {0x00, 0x00},                                            // 2-3     Post-amble Size
      {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0},  // 4-15  ACN Packet Identifier
      length(16),                                              // 16-17   Root Flags and Length
      {0x00, 0x00, 0x00, 0x08},                                // 18-21   Root Vector: E1.31 extended
      {0x5A, 0x1E, 0x4D, 0x3C, 0x2B, 0x1A, 0x49, 0x08, 0x97, 0x86, 0x75, 0x64, 0x53, 0x42, 0x31, 0x20},  // 22-37   CID
      length(38),                // 38-39   Framing Flags and Length
      {0x00, 0x00, 0x00, 0x02},  // 40-43   Framing Vector: extended discovery
      text("Console A", 64),     // 44-107  Source Name
      {0x00, 0x00, 0x00, 0x00},  // 108-111 Reserved
      length(112),               // 112-113 Discovery Flags and Length
      {0x00, 0x00, 0x00, 0x01},  // 114-117 Discovery Vector: universe list
      {page},                    // 118     Page
      {lastPage},                // 119     Last Page
      list,                      // 120-    List of Universes
  });
}

inline constexpr std::size_t sacnRootVectorAt = 18;
inline constexpr std::size_t sacnCidAt = 22;
inline constexpr const char* sacnCidText = "5a1e4d3c-2b1a-4908-9786-756453423120";
inline constexpr std::size_t sacnFramingVectorAt = 40;
inline constexpr std::size_t sacnSourceNameAt = 44;
inline constexpr std::size_t sacnReservedAt = 108;
inline constexpr std::size_t sacnDiscoveryVectorAt = 114;

}  // namespace desk::discovery::fixtures
