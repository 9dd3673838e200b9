#pragma once
// Byte fixtures of the DMX packets the desk hears from other programs, and
// of the ArtPollReply it answers with, one field per line so that a failing
// case points at its byte. Shared by the reader tests and the fuzz seeds.

#include "fixture_fields.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace desk::heard::fixtures {

using desk::fixtures::Bytes;
using desk::fixtures::high16;
using desk::fixtures::join;
using desk::fixtures::text;
using desk::fixtures::zeros;

inline const Bytes sacnCid = {0x5A, 0x1E, 0x4D, 0x3C, 0x2B, 0x1A, 0x49, 0x08,
                              0x97, 0x86, 0x75, 0x64, 0x53, 0x42, 0x31, 0x20};

// An E1.31 data packet from "Console A" for universe 300: `startCode` and
// then `slots`, every layer's length as the slots make it.
inline Bytes e131Data(std::uint8_t startCode, const Bytes& slots) {
  const auto end = 126 + slots.size();
  const auto flagsAndLength = [&](std::size_t from) { return high16(0x7000 | (end - from)); };
  return join({
      {0x00, 0x10},                                            // 0-1     Preamble Size
      {0x00, 0x00},                                            // 2-3     Post-amble Size
      {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0},  // 4-15    ACN Packet Identifier
      flagsAndLength(16),                                      // 16-17   Root Flags and Length
      {0x00, 0x00, 0x00, 0x04},                                // 18-21   Root Vector: E1.31 data
      sacnCid,                                                 // 22-37   CID
      flagsAndLength(38),                                      // 38-39   Framing Flags and Length
      {0x00, 0x00, 0x00, 0x02},                                // 40-43   Framing Vector: data packet
      text("Console A", 64),                                   // 44-107  Source Name
      {100},                                                   // 108     Priority
      {0x00, 0x00},                                            // 109-110 Synchronization Address: none
      {0x2A},                                                  // 111     Sequence Number
      {0x00},                                                  // 112     Options
      {0x01, 0x2C},                                            // 113-114 Universe 300
      flagsAndLength(115),                                     // 115-116 DMP Flags and Length
      {0x02},                                                  // 117     DMP Vector: set property
      {0xA1},                                                  // 118     Address Type and Data Type
      {0x00, 0x00},                                            // 119-120 First Property Address
      {0x00, 0x01},                                            // 121-122 Address Increment
      high16(slots.size() + 1),                                // 123-124 Property Value Count: start code and slots
      {startCode},                                             // 125     DMX512-A START Code
      slots,                                                   // 126-    the slots, channel 1 first
  });
}

// Levels 1, 2, 3, … (modulo 256) on all 512 slots.
inline Bytes rampLevels(std::size_t count = 512) {
  Bytes slots(count);
  for (std::size_t i = 0; i < count; ++i) slots[i] = static_cast<std::uint8_t>(i + 1);
  return slots;
}

// Byte offsets the E1.31 reader tests change.
namespace sacnAt {
inline constexpr std::size_t preamble = 0;
inline constexpr std::size_t postamble = 2;
inline constexpr std::size_t acnId = 4;
inline constexpr std::size_t rootLength = 16;
inline constexpr std::size_t rootVector = 18;
inline constexpr std::size_t framingLength = 38;
inline constexpr std::size_t framingVector = 40;
inline constexpr std::size_t sourceName = 44;
inline constexpr std::size_t priority = 108;
inline constexpr std::size_t syncAddress = 109;
inline constexpr std::size_t options = 112;
inline constexpr std::size_t universe = 113;
inline constexpr std::size_t dmpLength = 115;
inline constexpr std::size_t dmpVector = 117;
inline constexpr std::size_t addressType = 118;
inline constexpr std::size_t firstAddress = 119;
inline constexpr std::size_t increment = 121;
inline constexpr std::size_t valueCount = 123;
inline constexpr std::size_t slots = 126;
inline constexpr std::size_t syncPacketAddress = 45;
}  // namespace sacnAt

// An E1.31 synchronization packet from the same source for sync address 7000.
inline Bytes e131Sync() {
  return join({
      {0x00, 0x10},                                            // 0-1     Preamble Size
      {0x00, 0x00},                                            // 2-3     Post-amble Size
      {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0},  // 4-15    ACN Packet Identifier
      {0x70, 0x21},                                            // 16-17   Root Flags and Length 33
      {0x00, 0x00, 0x00, 0x08},                                // 18-21   Root Vector: E1.31 extended
      sacnCid,                                                 // 22-37   CID
      {0x70, 0x0B},                                            // 38-39   Framing Flags and Length 11
      {0x00, 0x00, 0x00, 0x01},                                // 40-43   Framing Vector: synchronization
      {0x09},                                                  // 44      Sequence Number
      {0x1B, 0x58},                                            // 45-46   Synchronization Address 7000
      {0x00, 0x00},                                            // 47-48   Reserved
  });
}

// ArtDmx for Port-Address 0x0123 (Net 1, SubUni 0x23) whose Length field
// says `length`, followed by `slots` (which may disagree with it).
inline Bytes artDmx(std::size_t length, const Bytes& slots) {
  return join({
      {'A', 'r', 't', '-', 'N', 'e', 't', 0},  // 0-7    ID
      {0x00, 0x50},                            // 8-9    OpCode OpDmx, low byte first
      {0x00, 0x0E},                            // 10-11  ProtVer 14
      {0x37},                                  // 12     Sequence
      {0x02},                                  // 13     Physical
      {0x23},                                  // 14     SubUni
      {0x01},                                  // 15     Net
      high16(length),                          // 16-17  Length, high byte first
      slots,                                   // 18-    the slots, channel 1 first
  });
}

// Byte offsets the Art-Net reader tests change.
namespace artAt {
inline constexpr std::size_t opCode = 8;
inline constexpr std::size_t version = 10;
inline constexpr std::size_t subUni = 14;  // and Net after it
inline constexpr std::size_t length = 16;
inline constexpr std::size_t pollFlags = 12;
inline constexpr std::size_t pollTargets = 14;  // top, then bottom
}  // namespace artAt

inline Bytes artSync() {
  return {
      'A',  'r',  't', '-', 'N', 'e', 't', 0,  // 0-7    ID
      0x00, 0x52,                              // 8-9    OpCode OpSync, low byte first
      0x00, 0x0E,                              // 10-11  ProtVer 14
      0x00,                                    // 12     Aux1
      0x00,                                    // 13     Aux2
  };
}

// The ArtPoll of Art-Net before version 4: it ends after DiagPriority.
inline Bytes artPollShort(std::uint8_t flags) {
  return {
      'A',   'r',  't', '-', 'N', 'e', 't', 0,  // 0-7    ID
      0x00,  0x20,                              // 8-9    OpCode OpPoll, low byte first
      0x00,  0x0E,                              // 10-11  ProtVer 14
      flags,                                    // 12     Flags
      0x10,                                     // 13     DiagPriority DpLow
  };
}

// The Art-Net 4 ArtPoll, targeting Port-Addresses 0x0010 to 0x0123 when
// `flags` asks for it.
inline Bytes artPoll(std::uint8_t flags) {
  return join({
      artPollShort(flags),  // 0-13   as above
      {0x01, 0x23},         // 14-15  TargetPortAddressTop, high byte first
      {0x00, 0x10},         // 16-17  TargetPortAddressBottom, high byte first
      {0x41, 0x4C},         // 18-19  EstaMan, high byte first
      {0x12, 0x34},         // 20-21  Oem, high byte first
  });
}

// The desk's own ArtPollReply from 192.168.1.20, listing output ports of Net
// `net` and Sub-Net `sub`: `swOut` holds each port's low four bits and
// `goodOutputA` its GoodOutputA. The NodeReport's counter is 7.
inline Bytes deskPollReply(std::uint8_t net, std::uint8_t sub, const Bytes& swOut, const Bytes& goodOutputA,
                           std::uint8_t style, std::uint8_t bindIndex) {
  const auto ports = static_cast<std::uint8_t>(swOut.size());
  const auto fourPorts = [](Bytes field) {
    field.resize(4, 0);
    return field;
  };
  const auto eachPort = [&](std::uint8_t value) { return fourPorts(Bytes(ports, value)); };
  return join({
      {'A', 'r', 't', '-', 'N', 'e', 't', 0},  // 0-7     ID
      {0x00, 0x21},                            // 8-9     OpCode OpPollReply, low byte first
      {192, 168, 1, 20},                       // 10-13   IP Address
      {0x36, 0x19},                            // 14-15   Port 6454, low byte first
      {0x01, 0x00},                            // 16-17   VersInfo 1.0
      {net},                                   // 18      NetSwitch
      {sub},                                   // 19      SubSwitch
      {0x00, 0xFF},                            // 20-21   Oem: unknown, high byte first
      {0x00},                                  // 22      Ubea version: none
      {0x20},                                  // 23      Status1: Port-Addresses set from a browser
      {0xF0, 0x7F},                            // 24-25   EstaMan 0x7FF0 (prototypes), low byte first
      text("Orvanteel desk", 18),              // 26-43   ShortName
      text("Orvanteel desk", 64),              // 44-107  LongName
      text("#0001 [0007] OK", 64),             // 108-171 NodeReport: power on ok, counter 7
      {0x00, ports},                           // 172-173 NumPorts, high byte first
      eachPort(0x80),                          // 174-177 PortTypes: output to DMX512
      zeros(4),                                // 178-181 GoodInput
      fourPorts(goodOutputA),                  // 182-185 GoodOutputA
      zeros(4),                                // 186-189 SwIn
      fourPorts(swOut),                        // 190-193 SwOut
      {0x00},                                  // 194     AcnPriority
      {0x00},                                  // 195     SwMacro
      {0x00},                                  // 196     SwRemote
      zeros(3),                                // 197-199 Spare
      {style},                                 // 200     Style
      {0x02, 0x42, 0xAC, 0x11, 0x00, 0x05},    // 201-206 MAC, high byte first
      {192, 168, 1, 20},                       // 207-210 BindIp
      {bindIndex},                             // 211     BindIndex
      {0x08},                                  // 212     Status2: 15-bit Port-Addresses
      eachPort(0x80),                          // 213-216 GoodOutputB: RDM disabled
      {0x00},                                  // 217     Status3
      zeros(6),                                // 218-223 DefaultRespUID
      zeros(2),                                // 224-225 User
      zeros(2),                                // 226-227 RefreshRate
      zeros(11),                               // 228-238 Filler
  });
}

inline constexpr std::uint8_t styleNode = 0x00;
inline constexpr std::uint8_t styleController = 0x01;

}  // namespace desk::heard::fixtures
