#include "wire/rdm.hpp"

#include "wire/bytes.hpp"

#include <algorithm>
#include <cstdio>

namespace desk::wire {
namespace {

// Message fields, by byte offset from the start code.
constexpr std::size_t startCodeAt = 0;
constexpr std::size_t subStartCodeAt = 1;
constexpr std::size_t messageLengthAt = 2;  // start code through parameter data
constexpr std::size_t destinationAt = 3;
constexpr std::size_t sourceAt = 9;
constexpr std::size_t transactionAt = 15;
constexpr std::size_t portOrResponseAt = 16;
constexpr std::size_t messageCountAt = 17;
constexpr std::size_t subDeviceAt = 18;  // high byte first
constexpr std::size_t commandClassAt = 20;
constexpr std::size_t pidAt = 21;
constexpr std::size_t dataLengthAt = 23;
constexpr std::size_t dataAt = 24;
constexpr std::size_t checksumLength = 2;

void putWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// The 16-bit sum of every byte, carries dropped.
std::uint16_t checksumOf(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (const auto byte : bytes) sum += byte;
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::string textField(std::span<const std::uint8_t> data, std::size_t width) {
  const auto field = data.first(std::min(data.size(), width));
  return std::string(field.begin(), std::find(field.begin(), field.end(), 0));
}

}  // namespace

Uid readUid(std::span<const std::uint8_t> bytes) {
  Uid uid;
  uid.manufacturer = bigEndian16(bytes, 0);
  uid.device = bigEndian32(bytes, 2);
  return uid;
}

void writeUid(std::vector<std::uint8_t>& out, const Uid& uid) {
  putWord(out, uid.manufacturer);
  putWord(out, static_cast<std::uint16_t>(uid.device >> 16));
  putWord(out, static_cast<std::uint16_t>(uid.device & 0xFFFF));
}

std::string uidText(const Uid& uid) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%08x", static_cast<unsigned>(uid.manufacturer),
                static_cast<unsigned>(uid.device));
  return text;
}

std::optional<Uid> uidFromText(std::string_view text) {
  if (text.size() != 13 || text[4] != ':') return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4) continue;
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = (value << 4) | static_cast<unsigned>(digit);
  }
  return Uid{static_cast<std::uint16_t>(value >> 32), static_cast<std::uint32_t>(value & 0xFFFFFFFF)};
}

std::vector<std::uint8_t> rdmFrame(const RdmMessage& message) {
  const std::size_t dataLength = std::min(message.data.size(), maxParameterData);
  std::vector<std::uint8_t> frame;
  frame.reserve(rdmHeaderLength + dataLength + checksumLength);
  frame.push_back(startCode);
  frame.push_back(subStartCode);
  frame.push_back(static_cast<std::uint8_t>(rdmHeaderLength + dataLength));
  writeUid(frame, message.destination);
  writeUid(frame, message.source);
  frame.push_back(message.transaction);
  frame.push_back(message.portOrResponse);
  frame.push_back(message.messageCount);
  putWord(frame, message.subDevice);
  frame.push_back(message.commandClass);
  putWord(frame, message.pid);
  frame.push_back(static_cast<std::uint8_t>(dataLength));
  frame.insert(frame.end(), message.data.begin(), message.data.begin() + static_cast<std::ptrdiff_t>(dataLength));
  putWord(frame, checksumOf(frame));
  return frame;
}

RdmRead readRdmFrame(std::span<const std::uint8_t> frame) {
  if (frame.size() < rdmHeaderLength + checksumLength) return {RdmFault::tooShort, {}};
  if (frame[startCodeAt] != startCode) return {RdmFault::startCode, {}};
  if (frame[subStartCodeAt] != subStartCode) return {RdmFault::subStartCode, {}};
  const std::size_t length = frame[messageLengthAt];
  // The message length must agree with the parameter data length it carries.
  if (length < rdmHeaderLength || length != rdmHeaderLength + frame[dataLengthAt]) return {RdmFault::messageLength, {}};
  if (frame.size() < length + checksumLength) return {RdmFault::cutShort, {}};
  if (checksumOf(frame.first(length)) != bigEndian16(frame, length)) return {RdmFault::checksum, {}};

  RdmRead read;
  auto& message = read.message;
  message.destination = readUid(frame.subspan(destinationAt));
  message.source = readUid(frame.subspan(sourceAt));
  message.transaction = frame[transactionAt];
  message.portOrResponse = frame[portOrResponseAt];
  message.messageCount = frame[messageCountAt];
  message.subDevice = bigEndian16(frame, subDeviceAt);
  message.commandClass = frame[commandClassAt];
  message.pid = bigEndian16(frame, pidAt);
  message.data.assign(frame.begin() + dataAt, frame.begin() + static_cast<std::ptrdiff_t>(length));
  return read;
}

std::optional<DeviceInfo> readDeviceInfo(std::span<const std::uint8_t> data) {
  if (data.size() < deviceInfoLength) return std::nullopt;
  DeviceInfo info;
  info.protocolVersion = bigEndian16(data, 0);
  info.model = bigEndian16(data, 2);
  info.category = bigEndian16(data, 4);
  info.softwareVersion = (static_cast<std::uint32_t>(bigEndian16(data, 6)) << 16) | bigEndian16(data, 8);
  info.footprint = bigEndian16(data, 10);
  info.personality = data[12];
  info.personalityCount = data[13];
  info.startAddress = bigEndian16(data, 14);
  info.subDeviceCount = bigEndian16(data, 16);
  info.sensorCount = data[18];
  return info;
}

std::vector<std::uint8_t> deviceInfoData(const DeviceInfo& info) {
  std::vector<std::uint8_t> data;
  data.reserve(deviceInfoLength);
  putWord(data, info.protocolVersion);
  putWord(data, info.model);
  putWord(data, info.category);
  putWord(data, static_cast<std::uint16_t>(info.softwareVersion >> 16));
  putWord(data, static_cast<std::uint16_t>(info.softwareVersion & 0xFFFF));
  putWord(data, info.footprint);
  data.push_back(info.personality);
  data.push_back(info.personalityCount);
  putWord(data, info.startAddress);
  putWord(data, info.subDeviceCount);
  data.push_back(info.sensorCount);
  return data;
}

std::optional<PersonalityDescription> readPersonalityDescription(std::span<const std::uint8_t> data) {
  if (data.size() < 3) return std::nullopt;
  return PersonalityDescription{data[0], bigEndian16(data, 1), textField(data.subspan(3), maxLabel)};
}

std::optional<Personality> readPersonality(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return std::nullopt;
  return Personality{data[0], data[1]};
}

std::string readLabel(std::span<const std::uint8_t> data) {
  return textField(data, maxLabel);
}

std::optional<std::uint16_t> readWord(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return std::nullopt;
  return bigEndian16(data, 0);
}

std::vector<std::uint8_t> wordData(std::uint16_t value) {
  std::vector<std::uint8_t> data;
  putWord(data, value);
  return data;
}

}  // namespace desk::wire
