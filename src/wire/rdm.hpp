#pragma once
// ANSI E1.20 (RDM) messages as bytes: the framing every request and response
// shares, and the parameter data of the parameters the desk reads and sets.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desk::wire {

// A device's unique ID: an ESTA manufacturer ID and a device ID.
struct Uid {
  std::uint16_t manufacturer = 0;
  std::uint32_t device = 0;
  auto operator<=>(const Uid&) const = default;
};
inline constexpr std::size_t uidLength = 6;
inline constexpr Uid broadcastUid = {0xFFFF, 0xFFFFFFFF};

// Six bytes, high byte first; `bytes` holds at least six.
Uid readUid(std::span<const std::uint8_t> bytes);
void writeUid(std::vector<std::uint8_t>& out, const Uid& uid);
// Lower-case "mmmm:dddddddd".
std::string uidText(const Uid& uid);
std::optional<Uid> uidFromText(std::string_view text);

inline constexpr std::uint8_t startCode = 0xCC;
inline constexpr std::uint8_t subStartCode = 0x01;
inline constexpr std::size_t rdmHeaderLength = 24;  // start code through PDL
inline constexpr std::size_t maxParameterData = 231;

namespace commandClass {
inline constexpr std::uint8_t get = 0x20;
inline constexpr std::uint8_t getResponse = 0x21;
inline constexpr std::uint8_t set = 0x30;
inline constexpr std::uint8_t setResponse = 0x31;
}  // namespace commandClass

namespace responseType {
inline constexpr std::uint8_t ack = 0x00;
inline constexpr std::uint8_t ackTimer = 0x01;
inline constexpr std::uint8_t nackReason = 0x02;
inline constexpr std::uint8_t ackOverflow = 0x03;
}  // namespace responseType

namespace pid {
inline constexpr std::uint16_t queuedMessage = 0x0020;
inline constexpr std::uint16_t statusMessages = 0x0030;
inline constexpr std::uint16_t deviceInfo = 0x0060;
inline constexpr std::uint16_t deviceModelDescription = 0x0080;
inline constexpr std::uint16_t manufacturerLabel = 0x0081;
inline constexpr std::uint16_t deviceLabel = 0x0082;
inline constexpr std::uint16_t softwareVersionLabel = 0x00C0;
inline constexpr std::uint16_t dmxPersonality = 0x00E0;
inline constexpr std::uint16_t dmxPersonalityDescription = 0x00E1;
inline constexpr std::uint16_t dmxStartAddress = 0x00F0;
inline constexpr std::uint16_t identifyDevice = 0x1000;
}  // namespace pid

// STATUS_ERROR: what a QUEUED_MESSAGE asks for when nothing is queued.
inline constexpr std::uint8_t statusError = 0x04;

// One message, request or response. In a request `portOrResponse` is the
// port ID (1 or more); in a response it is the response type.
struct RdmMessage {
  Uid destination;
  Uid source;
  std::uint8_t transaction = 0;
  std::uint8_t portOrResponse = 1;
  std::uint8_t messageCount = 0;
  std::uint16_t subDevice = 0;
  std::uint8_t commandClass = commandClass::get;
  std::uint16_t pid = 0;
  std::vector<std::uint8_t> data;  // parameter data, at most 231 bytes

  bool operator==(const RdmMessage&) const = default;
};

// The whole frame from the start code through the checksum. Parameter data
// past 231 bytes is cut.
std::vector<std::uint8_t> rdmFrame(const RdmMessage& message);

// Why a frame was not taken, named by the field at fault.
enum class RdmFault { none, tooShort, startCode, subStartCode, messageLength, cutShort, checksum };

struct RdmRead {
  RdmFault fault = RdmFault::none;
  RdmMessage message;  // only when fault is none
};
// Reads a frame that starts with the start code; bytes past the checksum are
// ignored.
RdmRead readRdmFrame(std::span<const std::uint8_t> frame);

// ---- parameter data ---------------------------------------------------------

// DEVICE_INFO's 19 bytes.
struct DeviceInfo {
  std::uint16_t protocolVersion = 0;
  std::uint16_t model = 0;
  std::uint16_t category = 0;
  std::uint32_t softwareVersion = 0;
  std::uint16_t footprint = 0;
  std::uint8_t personality = 0;  // current, from 1
  std::uint8_t personalityCount = 0;
  std::uint16_t startAddress = 0;  // 0xFFFF when the device takes no slots
  std::uint16_t subDeviceCount = 0;
  std::uint8_t sensorCount = 0;
  bool operator==(const DeviceInfo&) const = default;
};
inline constexpr std::size_t deviceInfoLength = 19;
std::optional<DeviceInfo> readDeviceInfo(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> deviceInfoData(const DeviceInfo& info);

// DMX_PERSONALITY_DESCRIPTION's answer: number, slots and up to 32 characters.
struct PersonalityDescription {
  std::uint8_t personality = 0;
  std::uint16_t footprint = 0;
  std::string description;
  bool operator==(const PersonalityDescription&) const = default;
};
std::optional<PersonalityDescription> readPersonalityDescription(std::span<const std::uint8_t> data);

// DMX_PERSONALITY's answer: current personality and how many there are.
struct Personality {
  std::uint8_t current = 0;
  std::uint8_t count = 0;
  bool operator==(const Personality&) const = default;
};
std::optional<Personality> readPersonality(std::span<const std::uint8_t> data);

// A label (at most 32 characters, cut at a zero byte).
inline constexpr std::size_t maxLabel = 32;
std::string readLabel(std::span<const std::uint8_t> data);

// Two bytes, high first: a start address, an ACK_TIMER delay (in 100 ms) or a
// NACK reason.
std::optional<std::uint16_t> readWord(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> wordData(std::uint16_t word);

namespace nack {
inline constexpr std::uint16_t unknownPid = 0x0000;
inline constexpr std::uint16_t formatError = 0x0001;
inline constexpr std::uint16_t hardwareFault = 0x0002;
inline constexpr std::uint16_t proxyReject = 0x0003;
inline constexpr std::uint16_t writeProtect = 0x0004;
inline constexpr std::uint16_t unsupportedCommandClass = 0x0005;
inline constexpr std::uint16_t dataOutOfRange = 0x0006;
inline constexpr std::uint16_t bufferFull = 0x0007;
inline constexpr std::uint16_t packetSizeUnsupported = 0x0008;
inline constexpr std::uint16_t subDeviceOutOfRange = 0x0009;
inline constexpr std::uint16_t proxyBufferFull = 0x000A;
}  // namespace nack

}  // namespace desk::wire
