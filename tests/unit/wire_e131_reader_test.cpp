// The reader of heard E1.31 against the annotated packets of heard_bytes.hpp.
#include "discovery_bytes.hpp"
#include "heard_bytes.hpp"
#include "wire/e131_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace desk::wire {
namespace {

namespace fx = heard::fixtures;
using fx::Bytes;

Bytes changed(Bytes packet, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
  return packet;
}

// `delta` added to the length in the flags-and-length field at `at`.
Bytes withLength(Bytes packet, std::size_t at, int delta) {
  const int field = (packet[at] << 8 | packet[at + 1]) + delta;
  packet[at] = static_cast<std::uint8_t>(field >> 8);
  packet[at + 1] = static_cast<std::uint8_t>(field & 0xFF);
  return packet;
}

Bytes cut(const Bytes& packet, std::size_t length) {
  return Bytes(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes longer(Bytes packet, std::size_t extra) {
  packet.resize(packet.size() + extra, 0xEE);
  return packet;
}

const E131DataPacket* dataOf(const E131Read& read) {
  return std::get_if<E131DataPacket>(&read);
}

std::string refusalOf(const E131Read& read) {
  const auto* refusal = std::get_if<E131Refusal>(&read);
  return refusal ? std::string(refusalName(*refusal)) : "read";
}

TEST(E131Reader, DataPacketGivesEveryFieldAndViewsItsSlots) {
  const auto packet = fx::e131Data(0x00, fx::rampLevels());
  ASSERT_EQ(packet.size(), 638u);
  const auto read = readE131(packet);
  const auto* data = dataOf(read);
  ASSERT_TRUE(data) << refusalOf(read);
  EXPECT_EQ(Bytes(data->cid.begin(), data->cid.end()), fx::sacnCid);
  EXPECT_EQ(data->sourceName, "Console A");
  EXPECT_EQ(data->priority, 100);
  EXPECT_EQ(data->syncAddress, 0);
  EXPECT_EQ(data->sequence, 42);
  EXPECT_EQ(data->options, 0);
  EXPECT_FALSE(data->preview() || data->terminated() || data->forceSync());
  EXPECT_EQ(data->universe, 300);
  EXPECT_EQ(data->startCode, 0);
  EXPECT_EQ(data->meaning(), SlotMeaning::levels);
  EXPECT_EQ(data->slots.data(), packet.data() + fx::sacnAt::slots) << "a view, not a copy";
  EXPECT_EQ(Bytes(data->slots.begin(), data->slots.end()), fx::rampLevels());
}

TEST(E131Reader, StartCodesAndSlotCounts) {
  struct Case {
    const char* what;
    std::uint8_t startCode;
    std::size_t slots;
    SlotMeaning meaning;
  };
  const Case cases[] = {
      {"levels, 512 slots", 0x00, 512, SlotMeaning::levels},
      {"levels, 1 slot", 0x00, 1, SlotMeaning::levels},
      {"start code only", 0x00, 0, SlotMeaning::levels},
      {"per-address priority, 512", 0xDD, 512, SlotMeaning::priorities},
      {"per-address priority, 24", 0xDD, 24, SlotMeaning::priorities},
      {"text packet, read but other", 0x17, 40, SlotMeaning::other},
      {"RDM start code, other", 0xCC, 25, SlotMeaning::other},
  };
  for (const auto& c : cases) {
    const auto packet = fx::e131Data(c.startCode, fx::rampLevels(c.slots));
    const auto read = readE131(packet);
    const auto* data = dataOf(read);
    ASSERT_TRUE(data) << c.what << ": " << refusalOf(read);
    EXPECT_EQ(data->startCode, c.startCode) << c.what;
    EXPECT_EQ(data->meaning(), c.meaning) << c.what;
    EXPECT_EQ(Bytes(data->slots.begin(), data->slots.end()), fx::rampLevels(c.slots)) << c.what;
  }
}

TEST(E131Reader, OptionsBits) {
  struct Case {
    std::uint8_t options;
    bool preview, terminated, forceSync;
  };
  const Case cases[] = {
      {0x80, true, false, false}, {0x40, false, true, false},  {0x20, false, false, true},
      {0xE0, true, true, true},   {0x1F, false, false, false},  // reserved bits mean nothing
  };
  for (const auto& c : cases) {
    const auto read = readE131(changed(fx::e131Data(0, fx::rampLevels()), fx::sacnAt::options, {c.options}));
    const auto* data = dataOf(read);
    ASSERT_TRUE(data) << int{c.options};
    EXPECT_EQ(data->options, c.options);
    EXPECT_EQ(data->preview(), c.preview) << int{c.options};
    EXPECT_EQ(data->terminated(), c.terminated) << int{c.options};
    EXPECT_EQ(data->forceSync(), c.forceSync) << int{c.options};
  }
}

TEST(E131Reader, SyncPacket) {
  for (const auto& packet : {fx::e131Sync(), longer(fx::e131Sync(), 3)}) {
    const auto read = readE131(packet);
    const auto* sync = std::get_if<E131SyncPacket>(&read);
    ASSERT_TRUE(sync) << packet.size() << " bytes: " << refusalOf(read);
    EXPECT_EQ(Bytes(sync->cid.begin(), sync->cid.end()), fx::sacnCid);
    EXPECT_EQ(sync->sequence, 9);
    EXPECT_EQ(sync->syncAddress, 7000);
  }
}

TEST(E131Reader, UniversesAndPrioritiesAtTheirEdges) {
  const auto data = fx::e131Data(0, fx::rampLevels(8));
  struct Case {
    const char* what;
    Bytes packet;
    const char* outcome;
  };
  const Case cases[] = {
      {"universe 1", changed(data, fx::sacnAt::universe, {0x00, 0x01}), "read"},
      {"universe 63999", changed(data, fx::sacnAt::universe, {0xF9, 0xFF}), "read"},
      {"universe 0", changed(data, fx::sacnAt::universe, {0x00, 0x00}), "universe"},
      {"universe 64000", changed(data, fx::sacnAt::universe, {0xFA, 0x00}), "universe"},
      {"universe 65535", changed(data, fx::sacnAt::universe, {0xFF, 0xFF}), "universe"},
      {"data synchronized on 63999", changed(data, fx::sacnAt::syncAddress, {0xF9, 0xFF}), "read"},
      {"data synchronized on 64000", changed(data, fx::sacnAt::syncAddress, {0xFA, 0x00}), "universe"},
      {"sync packet for address 0", changed(fx::e131Sync(), fx::sacnAt::syncPacketAddress, {0, 0}), "universe"},
      {"sync packet for 64000", changed(fx::e131Sync(), fx::sacnAt::syncPacketAddress, {0xFA, 0x00}), "universe"},
      {"priority 0", changed(data, fx::sacnAt::priority, {0}), "read"},
      {"priority 200", changed(data, fx::sacnAt::priority, {200}), "read"},
      {"priority 201", changed(data, fx::sacnAt::priority, {201}), "priority"},
      {"priority 255", changed(data, fx::sacnAt::priority, {255}), "priority"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(readE131(c.packet)), c.outcome) << c.what;

  const auto synchronized = readE131(changed(data, fx::sacnAt::syncAddress, {0x1B, 0x58}));
  ASSERT_TRUE(dataOf(synchronized));
  EXPECT_EQ(dataOf(synchronized)->syncAddress, 7000);
}

// One case, at least, for every kind of refusal.
TEST(E131Reader, RefusalsNameTheFieldAtFault) {
  const auto data = fx::e131Data(0, fx::rampLevels());
  const auto sync = fx::e131Sync();
  // Property value count 0: every length ends before the start code.
  auto noValues = changed(fx::e131Data(0, {}), fx::sacnAt::valueCount, {0x00, 0x00});
  for (const auto at : {fx::sacnAt::rootLength, fx::sacnAt::framingLength, fx::sacnAt::dmpLength})
    noValues = withLength(noValues, at, -1);
  struct Case {
    const char* what;
    Bytes packet;
    const char* refusal;
  };
  const Case cases[] = {
      {"empty datagram", {}, "tooShort"},
      {"43 bytes, framing vector cut", cut(data, 43), "tooShort"},
      {"preamble size 0x0011", changed(data, fx::sacnAt::preamble, {0x00, 0x11}), "notAcn"},
      {"post-amble size 1", changed(data, fx::sacnAt::postamble, {0x00, 0x01}), "notAcn"},
      {"identifier misspelt", changed(data, fx::sacnAt::acnId, {'a'}), "notAcn"},
      {"identifier not ending in zeros", changed(data, fx::sacnAt::acnId + 11, {0x20}), "notAcn"},
      {"an Art-Net packet", longer(Bytes{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50}, 40), "notAcn"},
      {"root vector 3 (draft E1.31)", changed(data, fx::sacnAt::rootVector + 3, {0x03}), "rootVector"},
      {"root vector with a high byte", changed(data, fx::sacnAt::rootVector, {0x01}), "rootVector"},
      {"data root, framing vector 1", changed(data, fx::sacnAt::framingVector + 3, {0x01}), "framingVector"},
      {"extended root, framing vector 3", changed(sync, fx::sacnAt::framingVector + 3, {0x03}), "framingVector"},
      {"universe discovery", discovery::fixtures::sacnDiscovery({1, 2}), "discovery"},
      {"root length one more", withLength(data, fx::sacnAt::rootLength, +1), "lengthsDisagree"},
      {"framing length one less", withLength(data, fx::sacnAt::framingLength, -1), "lengthsDisagree"},
      {"DMP length one more", withLength(data, fx::sacnAt::dmpLength, +1), "lengthsDisagree"},
      {"every length one more, datagram as it was",
       [&] {
         auto packet = withLength(data, fx::sacnAt::valueCount, +1);
         for (const auto at : {fx::sacnAt::rootLength, fx::sacnAt::framingLength, fx::sacnAt::dmpLength})
           packet = withLength(packet, at, +1);
         return packet;
       }(),
       "lengthsDisagree"},
      {"value count 512 under 513 values", changed(data, fx::sacnAt::valueCount, {0x02, 0x00}), "lengthsDisagree"},
      {"sync framing length 12", withLength(sync, fx::sacnAt::framingLength, +1), "lengthsDisagree"},
      {"sync root length 34", withLength(sync, fx::sacnAt::rootLength, +1), "lengthsDisagree"},
      {"DMP vector 1", changed(data, fx::sacnAt::dmpVector, {0x01}), "dmpLayer"},
      {"address type 0xA2", changed(data, fx::sacnAt::addressType, {0xA2}), "dmpLayer"},
      {"first address 1", changed(data, fx::sacnAt::firstAddress, {0x00, 0x01}), "dmpLayer"},
      {"increment 2", changed(data, fx::sacnAt::increment, {0x00, 0x02}), "dmpLayer"},
      {"increment 0", changed(data, fx::sacnAt::increment, {0x00, 0x00}), "dmpLayer"},
      {"value count 0", noValues, "dmpLayer"},
      {"514 values: 513 slots", fx::e131Data(0, fx::rampLevels(513)), "dmpLayer"},
      {"universe 0", changed(data, fx::sacnAt::universe, {0x00, 0x00}), "universe"},
      {"priority 201", changed(data, fx::sacnAt::priority, {201}), "priority"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(readE131(c.packet)), c.refusal) << c.what;
}

TEST(E131Reader, CutAtEveryLayerBoundary) {
  const auto data = fx::e131Data(0xDD, fx::rampLevels());
  struct Case {
    std::size_t length;
    const char* refusal;
  };
  const Case dataCuts[] = {
      {0, "tooShort"},           // nothing
      {16, "tooShort"},          // preamble and identifier only
      {38, "tooShort"},          // root layer, no framing layer
      {44, "tooShort"},          // framing vector, no source name
      {115, "tooShort"},         // framing layer, no DMP layer
      {125, "tooShort"},         // DMP layer without its start code
      {126, "lengthsDisagree"},  // start code, no slots of the 512 announced
      {150, "lengthsDisagree"},  // 24 of the 512 slots
      {637, "lengthsDisagree"},  // the last slot missing
  };
  for (const auto& c : dataCuts) EXPECT_EQ(refusalOf(readE131(cut(data, c.length))), c.refusal) << c.length;
  const Case syncCuts[] = {{38, "tooShort"}, {44, "tooShort"}, {47, "tooShort"}, {48, "tooShort"}};
  for (const auto& c : syncCuts)
    EXPECT_EQ(refusalOf(readE131(cut(fx::e131Sync(), c.length))), c.refusal) << "sync " << c.length;
}

// Bytes past the root layer's length are not the packet's.
TEST(E131Reader, DatagramLongerThanItsLengthsReadsTheLengths) {
  for (const std::size_t slots : {512u, 24u}) {
    const auto packet = longer(fx::e131Data(0xDD, fx::rampLevels(slots)), 10);
    const auto read = readE131(packet);
    const auto* data = dataOf(read);
    ASSERT_TRUE(data) << slots << ": " << refusalOf(read);
    EXPECT_EQ(data->slots.size(), slots);
  }
}

TEST(E131Reader, SourceNameStopsAtItsZeroAndItsField) {
  const auto data = fx::e131Data(0, fx::rampLevels(4));
  const auto named = [&](std::string_view field) {
    auto packet = data;
    std::copy(field.begin(), field.end(), packet.begin() + fx::sacnAt::sourceName);
    const auto got = readE131(packet);
    return dataOf(got) ? std::string(dataOf(got)->sourceName) : refusalOf(got);
  };
  struct Case {
    const char* what;
    std::string field;  // written over the name field's first bytes
    std::string name;
  };
  const Case cases[] = {
      {"no name", std::string(64, '\0'), ""},
      {"cut at the first zero", std::string("Desk\0tail", 9), "Desk"},
      {"64 bytes and no zero: all of them", std::string(64, 'S'), std::string(64, 'S')},
      {"63 bytes and the zero", std::string(63, 'S') + '\0', std::string(63, 'S')},
      {"UTF-8 kept as sent", "Pult \xC5\xA1\xC3\xA9" + std::string(1, '\0'), "Pult \xC5\xA1\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(named(c.field), c.name) << c.what;
}

}  // namespace
}  // namespace desk::wire
