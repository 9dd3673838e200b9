// The readers of heard ArtDmx, ArtSync and ArtPoll against the annotated
// packets of heard_bytes.hpp.
#include "heard_bytes.hpp"
#include "wire/artnet_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace desk::wire {
namespace {

namespace fx = heard::fixtures;
using fx::Bytes;

// Works on its own copy, so one base packet can serve many cases. It overwrites and never grows
// the packet: at plus the number of bytes must stay within its size.
Bytes changed(Bytes packet, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
  return packet;
}

// Gives "read" for a packet that was accepted, so a table can state success and each kind of
// refusal in one column.
template <typename Packet>
std::string refusalOf(const ArtNetRead<Packet>& read) {
  const auto* refusal = std::get_if<ArtNetRefusal>(&read);
  return refusal ? std::string(refusalName(*refusal)) : "read";
}

TEST(ArtNetReader, ArtDmxGivesItsFieldsAndViewsItsSlots) {
  // Has to outlive the result, because the slots point into this buffer. Passing a temporary to
  // readArtDmx would leave them dangling.
  const auto packet = fx::artDmx(512, fx::rampLevels());
  const auto read = readArtDmx(packet);
  const auto* dmx = std::get_if<ArtDmxPacket>(&read);
  ASSERT_TRUE(dmx) << refusalOf(read);
  EXPECT_EQ(dmx->sequence, 0x37);
  EXPECT_EQ(dmx->physical, 2);
  EXPECT_EQ(dmx->portAddress, 0x0123);
  EXPECT_EQ(dmx->slots.data(), packet.data() + 18) << "a view, not a copy";
  EXPECT_EQ(Bytes(dmx->slots.begin(), dmx->slots.end()), fx::rampLevels());
}

// The port address is Net's low seven bits followed by the SubUni byte. Net 0x80 with SubUni 0x01
// therefore gives 0x0001, as the top bit is dropped.
TEST(ArtNetReader, ArtDmxPortAddressIsFifteenBits) {
  struct Case {
    std::uint8_t net, subUni;
    std::uint16_t portAddress;
  };
  const Case cases[] = {
      {0x00, 0x00, 0x0000},
      {0x7F, 0xFF, 0x7FFF},
      {0xFF, 0xFF, 0x7FFF},  // Net's top bit lies outside the 15 bits
      {0x80, 0x01, 0x0001},
  };
  for (const auto& c : cases) {
    // SubUni lies before Net in the packet, so the low byte is written first.
    auto packet = changed(fx::artDmx(2, {0, 0}), fx::artAt::subUni, {c.subUni, c.net});
    EXPECT_EQ(std::get<ArtDmxPacket>(readArtDmx(packet)).portAddress, c.portAddress)
        << int{c.net} << "/" << int{c.subUni};
  }
}

TEST(ArtNetReader, ArtDmxLength) {
  struct Case {
    const char* what;
    std::size_t length;  // the Length field
    std::size_t sent;    // slots in the datagram
    const char* outcome;
  };
  // The Length field must be 2 to 512, and that is checked before it is compared with what
  // arrived: 65535 with 512 slots sent is "length", not "cutShort". Odd lengths are accepted, and
  // slots beyond Length are no fault.
  const Case cases[] = {
      {"2, the least", 2, 2, "read"},
      {"511, odd: used as it is", 511, 511, "read"},
      {"512", 512, 512, "read"},
      {"3 of 512 sent: the datagram is longer", 3, 512, "read"},
      {"0", 0, 0, "length"},
      {"1", 1, 1, "length"},
      {"513", 513, 513, "length"},
      {"65535", 65535, 512, "length"},
      {"512 said, 511 sent", 512, 511, "cutShort"},
      {"2 said, none sent", 2, 0, "cutShort"},
  };
  for (const auto& c : cases) {
    const auto packet = fx::artDmx(c.length, fx::rampLevels(c.sent));
    const auto read = readArtDmx(packet);
    EXPECT_EQ(refusalOf(read), c.outcome) << c.what;
    if (const auto* dmx = std::get_if<ArtDmxPacket>(&read)) {
      // The view ends at Length, not at the datagram's end: 3 said and 512 sent gives three slots.
      // This relies on rampLevels(3) being the start of rampLevels(512).
      EXPECT_EQ(Bytes(dmx->slots.begin(), dmx->slots.end()), fx::rampLevels(c.length)) << c.what;
    }
  }
}

// A byte after the end of the packet does not refuse it, so the length check is a minimum.
TEST(ArtNetReader, ArtSync) {
  auto longer = fx::artSync();
  longer.push_back(0);
  for (const auto& packet : {fx::artSync(), longer}) EXPECT_EQ(refusalOf(readArtSync(packet)), "read") << packet.size();
}

TEST(ArtNetReader, ArtPollOfEitherLengthAndItsTarget) {
  struct Case {
    const char* what;
    Bytes packet;
    std::optional<PortAddressRange> target;
  };
  const auto targeted = fx::artPoll(0x20);
  // A range is read when flag bit 0x20 is set and the packet is long enough to hold it; 18 bytes
  // are enough, 14 are not. In the last row the bytes make 0xFFFF and 0x8001, which lose their top
  // bit and become 0x7FFF and 0x0001, and the range lists the lower one first.
  const Case cases[] = {
      {"14 bytes", fx::artPollShort(0x02), std::nullopt},
      {"14 bytes asking for targeted mode: no range to read", fx::artPollShort(0x22), std::nullopt},
      {"22 bytes, not targeted", fx::artPoll(0x02), std::nullopt},
      {"22 bytes, targeted", targeted, PortAddressRange{0x0010, 0x0123}},
      {"18 bytes, targeted", Bytes(targeted.begin(), targeted.begin() + 18), PortAddressRange{0x0010, 0x0123}},
      {"targets past 15 bits", changed(targeted, fx::artAt::pollTargets, {0xFF, 0xFF, 0x80, 0x01}),
       PortAddressRange{0x0001, 0x7FFF}},
  };
  for (const auto& c : cases) {
    const auto read = readArtPoll(c.packet);
    const auto* poll = std::get_if<ArtPollPacket>(&read);
    ASSERT_TRUE(poll) << c.what << ": " << refusalOf(read);
    // Compared with the raw byte of the packet, so every flag bit must come through, also those
    // that play no part in the target.
    EXPECT_EQ(poll->flags, c.packet[fx::artAt::pollFlags]) << c.what;
    EXPECT_EQ(poll->diagPriority, 0x10) << c.what;
    EXPECT_EQ(poll->target, c.target) << c.what;
  }
  // Both ends belong to the range, and the neighbours one below and one above do not.
  const PortAddressRange range{0x0010, 0x0123};
  EXPECT_TRUE(range.holds(0x0010) && range.holds(0x0123));
  EXPECT_FALSE(range.holds(0x000F) || range.holds(0x0124));
}

// Every reader checks the same header; each refuses the others' packets.
TEST(ArtNetReader, RefusalsNameTheFieldAtFault) {
  const auto dmx = fx::artDmx(512, fx::rampLevels());
  const auto sync = fx::artSync();
  const auto poll = fx::artPoll(0);
  struct Case {
    const char* what;
    Bytes packet;
    const char* dmx;
    const char* sync;
    const char* poll;
  };
  // When several things are wrong, the order of checks decides the answer. Each reader tests its
  // own minimum length first, so the ArtDmx reader calls an ArtSync "tooShort" and never reaches
  // its OpCode. Then come the ID, the OpCode, the version, and for ArtDmx the Length. The OpCode
  // is stored low byte first but the version high byte first: 0x000D is too old, while 0x0100 is
  // 256 and is read, so newer versions pass.
  const Case cases[] = {
      {"empty", {}, "tooShort", "tooShort", "tooShort"},
      {"13 bytes of ArtSync", Bytes(sync.begin(), sync.begin() + 13), "tooShort", "tooShort", "tooShort"},
      {"17 bytes of ArtDmx", Bytes(dmx.begin(), dmx.begin() + 17), "tooShort", "opcode", "opcode"},
      {"ID misspelt", changed(dmx, 0, {'a'}), "notArtNet", "notArtNet", "notArtNet"},
      {"ID without its zero", changed(dmx, 7, {' '}), "notArtNet", "notArtNet", "notArtNet"},
      {"ArtDmx", dmx, "read", "opcode", "opcode"},
      {"ArtSync", sync, "tooShort", "read", "opcode"},
      {"ArtPoll", poll, "opcode", "opcode", "read"},
      {"OpCode high byte first", changed(dmx, fx::artAt::opCode, {0x50, 0x00}), "opcode", "opcode", "opcode"},
      {"ArtDmx version 13", changed(dmx, fx::artAt::version, {0x00, 0x0D}), "version", "opcode", "opcode"},
      {"ArtSync version 0", changed(sync, fx::artAt::version, {0x00, 0x00}), "tooShort", "version", "opcode"},
      {"ArtPoll version 13", changed(poll, fx::artAt::version, {0x00, 0x0D}), "opcode", "opcode", "version"},
      {"ArtDmx version 0x0100", changed(dmx, fx::artAt::version, {0x01, 0x00}), "read", "opcode", "opcode"},
      {"ArtDmx Length 0", changed(dmx, fx::artAt::length, {0x00, 0x00}), "length", "opcode", "opcode"},
      {"ArtDmx cut short", Bytes(dmx.begin(), dmx.begin() + 100), "cutShort", "opcode", "opcode"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusalOf(readArtDmx(c.packet)), c.dmx) << c.what;
    EXPECT_EQ(refusalOf(readArtSync(c.packet)), c.sync) << c.what;
    EXPECT_EQ(refusalOf(readArtPoll(c.packet)), c.poll) << c.what;
  }
}

}  // namespace
}  // namespace desk::wire
