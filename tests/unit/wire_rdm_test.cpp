#include "rdm_bytes.hpp"
#include "wire/artnet_header.hpp"
#include "wire/artnet_rdm.hpp"
#include "wire/artnet_tod.hpp"
#include "wire/rdm.hpp"

#include <gtest/gtest.h>

namespace desk::wire {
namespace {

namespace fx = fixtures;

constexpr Uid desk{0x7FF0, 0x12345678};
constexpr Uid fixture{0x4A4C, 0x00000001};

TEST(RdmFrame, GetDeviceInfoMatchesTheByteTable) {
  RdmMessage get;
  get.destination = fixture;
  get.source = desk;
  get.transaction = 5;
  get.portOrResponse = 1;
  get.commandClass = commandClass::get;
  get.pid = pid::deviceInfo;
  EXPECT_EQ(rdmFrame(get), fx::getDeviceInfo());
  const auto read = readRdmFrame(fx::getDeviceInfo());
  ASSERT_EQ(read.fault, RdmFault::none);
  EXPECT_EQ(read.message, get);
}

TEST(RdmFrame, DeviceInfoResponseReadsEveryField) {
  const auto read = readRdmFrame(fx::deviceInfoResponse());
  ASSERT_EQ(read.fault, RdmFault::none);
  EXPECT_EQ(read.message.destination, desk);
  EXPECT_EQ(read.message.source, fixture);
  EXPECT_EQ(read.message.portOrResponse, responseType::ack);
  EXPECT_EQ(read.message.commandClass, commandClass::getResponse);
  const auto info = readDeviceInfo(read.message.data);
  ASSERT_TRUE(info);
  const DeviceInfo expected{0x0100, 0x1234, 0x0101, 0x00000203, 16, 2, 3, 33, 0, 0};
  EXPECT_EQ(*info, expected);
  EXPECT_EQ(deviceInfoData(expected), read.message.data);
  // The writer makes the same bytes, checksum included.
  EXPECT_EQ(rdmFrame(read.message), fx::deviceInfoResponse());
}

TEST(RdmFrame, DamagedFramesNameTheirField) {
  struct Case {
    const char* what;
    std::size_t at;  // byte changed, or the length the frame is cut to
    int value;       // new value; -1 cuts the frame at `at`
    RdmFault fault;
  };
  const Case cases[] = {
      {"start code", 0, 0x00, RdmFault::startCode},
      {"sub-start code", 1, 0x02, RdmFault::subStartCode},
      {"length below the header", 2, 0x10, RdmFault::messageLength},
      {"length disagrees with PDL", 2, 0x2C, RdmFault::messageLength},
      {"PDL disagrees with length", 23, 0x12, RdmFault::messageLength},
      {"a data byte flipped", 30, 0x55, RdmFault::checksum},
      {"checksum low byte", 44, 0x30, RdmFault::checksum},
      {"cut inside the checksum", 44, -1, RdmFault::cutShort},
      {"cut inside the data", 30, -1, RdmFault::cutShort},
      {"shorter than a header", 25, -1, RdmFault::tooShort},
      {"nothing", 0, -1, RdmFault::tooShort},
  };
  for (const auto& c : cases) {
    auto frame = fx::deviceInfoResponse();
    if (c.value < 0) {
      frame.resize(c.at);
    } else {
      frame[c.at] = static_cast<std::uint8_t>(c.value);
    }
    EXPECT_EQ(readRdmFrame(frame).fault, c.fault) << c.what;
  }
  // Bytes after the checksum are not the frame's.
  auto longer = fx::deviceInfoResponse();
  longer.push_back(0xEE);
  EXPECT_EQ(readRdmFrame(longer).fault, RdmFault::none);
}

TEST(RdmFrame, ParameterDataIsCutAt231Bytes) {
  RdmMessage message;
  message.data.assign(300, 0xAB);
  const auto frame = rdmFrame(message);
  EXPECT_EQ(frame.size(), 24u + 231u + 2u);
  EXPECT_EQ(frame[2], 255);  // message length fits its byte
  const auto read = readRdmFrame(frame);
  ASSERT_EQ(read.fault, RdmFault::none);
  EXPECT_EQ(read.message.data.size(), 231u);
}

TEST(RdmParameters, ShortDataIsRefusedAndTextIsCut) {
  EXPECT_FALSE(readDeviceInfo(std::vector<std::uint8_t>(18, 0)));
  EXPECT_FALSE(readPersonality(std::vector<std::uint8_t>{1}));
  EXPECT_EQ(readPersonality(std::vector<std::uint8_t>{2, 3}), (Personality{2, 3}));
  EXPECT_FALSE(readPersonalityDescription(std::vector<std::uint8_t>{1, 0}));
  EXPECT_FALSE(readWord(std::vector<std::uint8_t>{1}));
  EXPECT_EQ(readWord(std::vector<std::uint8_t>{0x01, 0xF4}), 500);

  // Number, slots (high byte first), text cut at its first zero.
  const std::vector<std::uint8_t> description = {0x02, 0x00, 0x0C, 'M', 'o', 'd', 'e', ' ', 'B', 0, 'x'};
  EXPECT_EQ(readPersonalityDescription(description), (PersonalityDescription{2, 12, "Mode B"}));
  // A label longer than 32 characters is cut there.
  const std::string long40(40, 'L');
  EXPECT_EQ(readLabel(std::vector<std::uint8_t>(long40.begin(), long40.end())), std::string(32, 'L'));
}

TEST(Uid, TextBothWays) {
  EXPECT_EQ(uidText(Uid{0x4A4C, 0x0000ABCD}), "4a4c:0000abcd");
  EXPECT_EQ(uidFromText("4A4C:0000abcd"), (Uid{0x4A4C, 0x0000ABCD}));
  for (const char* bad : {"", "4a4c0000abcd", "4a4c:0000abc", "4a4c:0000abcg", "4a4c-0000abcd", "4a4c:0000abcd0"})
    EXPECT_FALSE(uidFromText(bad)) << bad;
}

TEST(ArtTod, RequestAndFlushBytes) {
  const std::uint8_t addresses[] = {0x02, 0x03};
  const auto request = artTodRequest(0x01, addresses);
  std::array<std::uint8_t, 56> expected{};
  const std::uint8_t head[] = {
      'A',  'r',  't', '-', 'N', 'e', 't', 0,  // ID
      0x00, 0x80,                              // OpTodRequest
      0x00, 0x0E,                              // ProtVer 14
      0x00, 0x00,                              // Filler
      0,    0,    0,   0,   0,   0,   0,       // Spare
      0x01,                                    // 21 Net
      0x00,                                    // 22 Command TodFull
      0x02,                                    // 23 AdCount
      0x02, 0x03,                              // 24- Address
  };
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(request, expected);

  // 40 addresses: the first 32 go.
  std::vector<std::uint8_t> many(40);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint8_t>(i);
  const auto full = artTodRequest(0, many);
  EXPECT_EQ(full[23], 32);
  EXPECT_EQ(full[55], 31);

  const std::array<std::uint8_t, 24> flush = {
      'A',  'r',  't', '-', 'N', 'e', 't', 0,  // ID
      0x00, 0x82,                              // OpTodControl
      0x00, 0x0E,                              // ProtVer 14
      0x00, 0x00,                              // Filler
      0,    0,    0,   0,   0,   0,   0,       // Spare
      0x7F,                                    // 21 Net
      0x01,                                    // 22 Command AtcFlush
      0x34,                                    // 23 Address
  };
  EXPECT_EQ(artTodFlush(0x7F34), flush);
}

TEST(ArtTod, DataBlockReadAndCountsClamped) {
  const auto block = readArtTodData(fx::artTodData());
  ASSERT_TRUE(block);
  TodBlock expected;
  expected.port = 2;
  expected.bindIndex = 1;
  expected.portAddress = 0x0102;
  expected.response = todFull;
  expected.uidTotal = 3;
  expected.blockCount = 0;
  expected.declaredUids = 2;
  expected.uids = {{0x4A4C, 1}, {0x4A4C, 2}};
  EXPECT_EQ(*block, expected);
  EXPECT_EQ(artTodData(expected), fx::artTodData());

  // A count larger than the packet holds reads only whole UIDs present.
  auto claims = fx::artTodData();
  claims[fx::todUidCountAt] = 200;
  claims.push_back(0x4A);  // a partial seventh byte
  const auto clamped = readArtTodData(claims);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->declaredUids, 200);
  EXPECT_EQ(clamped->uids.size(), 2u);

  auto otherOp = fx::artTodData();
  otherOp[9] = 0x80;
  EXPECT_FALSE(readArtTodData(otherOp));
  const auto whole = fx::artTodData();
  EXPECT_FALSE(readArtTodData(std::span(whole).first(27)));
  EXPECT_TRUE(readArtTodData(std::span(whole).first(28)));
}

TEST(ArtRdm, CarriesTheFrameWithoutItsStartCode) {
  const auto packet = artRdm(0x0102, fx::deviceInfoResponse());
  EXPECT_EQ(packet, fx::artRdmResponse());
  const auto read = readArtRdm(packet);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->portAddress, 0x0102);
  EXPECT_EQ(read->command, 0);
  EXPECT_EQ(read->frame, fx::deviceInfoResponse());

  // A node that sends the start code along is read the same way.
  auto withStart = fx::artRdmResponse();
  withStart.insert(withStart.begin() + 24, startCode);
  const auto lenient = readArtRdm(withStart);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->frame, fx::deviceInfoResponse());

  EXPECT_FALSE(readArtRdm(std::span(packet).first(23)));
  EXPECT_EQ(artNetOpCode(packet), opRdm);
  EXPECT_FALSE(artNetOpCode(std::span(packet).first(9)));
}

}  // namespace
}  // namespace desk::wire
