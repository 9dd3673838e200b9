#pragma once
// Byte fixtures of the RDM packets, one field per line, so that a failing
// case points at its byte.

#include "fixture_fields.hpp"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace desk::wire::fixtures {

using desk::fixtures::Bytes;
using desk::fixtures::join;

// GET DEVICE_INFO from the desk 7ff0:12345678 to 4a4c:00000001.
inline Bytes getDeviceInfo() {
  return {
      0xCC,                                // 0      START Code
      0x01,                                // 1      Sub-START Code
      0x18,                                // 2      Message Length: 24, no parameter data
      0x4A, 0x4C, 0x00, 0x00, 0x00, 0x01,  // 3-8    Destination UID
      0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78,  // 9-14   Source UID
      0x05,                                // 15     Transaction Number
      0x01,                                // 16     Port ID
      0x00,                                // 17     Message Count
      0x00, 0x00,                          // 18-19  Sub-Device: root
      0x20,                                // 20     Command Class GET_COMMAND
      0x00, 0x60,                          // 21-22  PID DEVICE_INFO
      0x00,                                // 23     Parameter Data Length
      0x04, 0x85,                          // 24-25  Checksum: sum of bytes 0-23
  };
}

// The device's answer: GET_RESPONSE ACK with 19 bytes of DEVICE_INFO.
inline Bytes deviceInfoResponse() {
  return {
      0xCC, 0x01,
      0x2B,                                // 2      Message Length: 24 + 19
      0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78,  // 3-8    Destination UID: the desk
      0x4A, 0x4C, 0x00, 0x00, 0x00, 0x01,  // 9-14   Source UID: the device
      0x05,                                // 15     Transaction Number
      0x00,                                // 16     Response Type ACK
      0x00,                                // 17     Message Count
      0x00, 0x00,                          // 18-19  Sub-Device
      0x21,                                // 20     GET_COMMAND_RESPONSE
      0x00, 0x60,                          // 21-22  DEVICE_INFO
      0x13,                                // 23     PDL 19
      0x01, 0x00,                          // 24-25  RDM Protocol Version 1.0
      0x12, 0x34,                          // 26-27  Device Model ID
      0x01, 0x01,                          // 28-29  Product Category
      0x00, 0x00, 0x02, 0x03,              // 30-33  Software Version ID
      0x00, 0x10,                          // 34-35  DMX512 Footprint 16
      0x02,                                // 36     Current Personality
      0x03,                                // 37     Personality Count
      0x00, 0x21,                          // 38-39  DMX512 Start Address 33
      0x00, 0x00,                          // 40-41  Sub-Device Count
      0x00,                                // 42     Sensor Count
      0x05, 0x2F,                          // 43-44  Checksum
  };
}

// ArtTodData for Port-Address 0x0102 (Net 1, Address 2) holding two UIDs of a
// table of three, block 0.
inline Bytes artTodData() {
  return join({
      {'A', 'r', 't', '-', 'N', 'e', 't', 0},  // 0-7    ID
      {0x00, 0x81},                            // 8-9    OpTodData, low byte first
      {0x00, 0x0E},                            // 10-11  ProtVer 14
      {0x01},                                  // 12     RdmVer
      {0x02},                                  // 13     Port 2
      {0, 0, 0, 0, 0, 0},                      // 14-19  Spare
      {0x01},                                  // 20     BindIndex
      {0x01},                                  // 21     Net
      {0x00},                                  // 22     CommandResponse TodFull
      {0x02},                                  // 23     Address
      {0x00, 0x03},                            // 24-25  UidTotal 3, high byte first
      {0x00},                                  // 26     BlockCount
      {0x02},                                  // 27     UidCount
      {0x4A, 0x4C, 0x00, 0x00, 0x00, 0x01},    // 28-33  UID 1
      {0x4A, 0x4C, 0x00, 0x00, 0x00, 0x02},    // 34-39  UID 2
  });
}
inline constexpr std::size_t todUidCountAt = 27;

// ArtRdm from Port-Address 0x0102 carrying the DEVICE_INFO answer without its
// start code.
inline Bytes artRdmResponse() {
  Bytes frame = deviceInfoResponse();
  frame.erase(frame.begin());
  return join({
      {'A', 'r', 't', '-', 'N', 'e', 't', 0},  // 0-7    ID
      {0x00, 0x83},                            // 8-9    OpRdm
      {0x00, 0x0E},                            // 10-11  ProtVer 14
      {0x01},                                  // 12     RdmVer
      {0x00},                                  // 13     Filler2
      {0, 0, 0, 0, 0},                         // 14-18  Spare
      {0x00},                                  // 19     FifoAvail
      {0x00},                                  // 20     FifoMax
      {0x01},                                  // 21     Net
      {0x00},                                  // 22     Command ArProcess
      {0x02},                                  // 23     Address
      frame,                                   // 24-    RDM frame from the Sub-START Code
  });
}

}  // namespace desk::wire::fixtures
