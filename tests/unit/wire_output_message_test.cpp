// The output socket's level messages (version 2): every field read, every
// length checked before it is read.
#include "wire/output_message.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace desk::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes levels(std::uint8_t universe, std::uint8_t first) {
  Bytes entry(1 + 512, 0);
  entry[0] = universe;
  entry[1] = first;
  entry[512] = 0xee;  // channel 512
  return entry;
}

// A universe's per-address priorities: address 1, then 0 up to address 512.
Bytes addressPriorities(std::uint8_t universe, std::uint8_t first, std::uint8_t last) {
  Bytes entry(1 + 512, 0);
  entry[0] = universe;
  entry[1] = first;
  entry[512] = last;
  return entry;
}

// Appends by index: GCC 12 misjudges the bounds of vector::insert here.
void append(Bytes& out, const Bytes& more) {
  const auto at = out.size();
  out.resize(at + more.size());
  for (std::size_t i = 0; i < more.size(); ++i) out[at + i] = more[i];
}

Bytes section(std::uint8_t tag, const Bytes& body) {
  const auto n = body.size();
  Bytes out = {tag, std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
  append(out, body);
  return out;
}

Bytes update(std::initializer_list<Bytes> sections) {
  Bytes out = {0x02, 0x02};  // version 2, update
  for (const auto& s : sections) append(out, s);
  return out;
}

std::string reasonOf(const Bytes& bytes) {
  const auto read = readOutputMessage(bytes);
  const auto* error = std::get_if<OutputMessageError>(&read);
  return error ? std::string(error->reason) : "read";
}

TEST(OutputMessage, AnUpdateWithEverySection) {
  const auto message = update({
      section(1,
              [] {
                auto a = levels(1, 0x11);
                append(a, levels(99, 0x99));
                return a;
              }()),
      section(2, {0x02, 0x00, 0x00, 0x01, 0x2c,    // universe 1: sACN 300
                  0x01, 0x00, 0x00, 0x80, 0x00}),  // universe 2: Art-Net 32768 (refused later)
      section(3, {7, 1}),                          // active 7, then 1
      section(4, {10, 0, 0, 5, 10, 0, 0, 6}),      // two Art-Net nodes
      section(5, {0x01, 192, 168, 1, 20}),         // from 192.168.1.20
      section(6, {44}),                            // 44 fps
      section(7, {2, 200, 17, 99, 1, 255}),        // numbering of universes 2 and 99
  });
  const auto read = readOutputMessage(message);
  ASSERT_TRUE(std::holds_alternative<OutputMessage>(read)) << reasonOf(message);
  const auto& m = std::get<OutputMessage>(read);
  EXPECT_EQ(m.kind, OutputMessageKind::update);
  const auto& u = m.update;
  ASSERT_EQ(u.levels.size(), 2u);
  EXPECT_EQ(u.levels[0].universe, 1);
  EXPECT_EQ(u.levels[0].slots[0], 0x11);
  EXPECT_EQ(u.levels[0].slots[511], 0xee);
  EXPECT_EQ(u.levels[1].universe, 99);
  ASSERT_TRUE(u.routes);
  ASSERT_EQ(u.routes->size(), 2u);
  EXPECT_EQ((*u.routes)[0].protocol, RouteProtocol::sacn);
  EXPECT_EQ((*u.routes)[0].out, 300u);
  EXPECT_EQ((*u.routes)[1].out, 32768u);
  EXPECT_EQ(*u.active, (std::vector<std::uint8_t>{7, 1}));
  EXPECT_EQ(*u.targets, (std::vector<net::Ipv4>{{10, 0, 0, 5}, {10, 0, 0, 6}}));
  EXPECT_EQ(u.source->kind, SourceKind::address);
  EXPECT_EQ(u.source->address, (net::Ipv4{192, 168, 1, 20}));
  EXPECT_EQ(u.fps, 44);
  ASSERT_EQ(u.numbering.size(), 2u);
  EXPECT_EQ(u.numbering[0].universe, 2);
  EXPECT_EQ(u.numbering[0].artNet, 200);
  EXPECT_EQ(u.numbering[0].sacn, 17);
  EXPECT_EQ(u.numbering[1].universe, 99);
  EXPECT_EQ(u.numbering[1].sacn, 255);
}

TEST(OutputMessage, ASectionLeftOutStaysUnsetAndEmptyListsAreLists) {
  const auto message = update({section(3, {}), section(4, {})});
  const auto u = std::get<OutputMessage>(readOutputMessage(message)).update;
  EXPECT_TRUE(u.levels.empty());
  EXPECT_FALSE(u.routes);
  ASSERT_TRUE(u.active);
  EXPECT_TRUE(u.active->empty()) << "nothing active is a change";
  ASSERT_TRUE(u.targets);
  EXPECT_FALSE(u.source);
  EXPECT_FALSE(u.fps);
}

TEST(OutputMessage, ClaimBurstAndTheMessagesWithoutBody) {
  Bytes claim = {0x02, 0x01};
  for (std::uint8_t i = 0; i < 16; ++i) claim.push_back(i + 0xa0);
  const auto read = std::get<OutputMessage>(readOutputMessage(claim));
  EXPECT_EQ(read.kind, OutputMessageKind::claim);
  EXPECT_EQ(read.cid[0], 0xa0);
  EXPECT_EQ(read.cid[15], 0xaf);
  EXPECT_EQ(std::get<OutputMessage>(readOutputMessage(Bytes{2, 5, 4})).frames, 4);
  for (std::uint8_t kind : {3, 4, 6}) {
    EXPECT_EQ(std::get<OutputMessage>(readOutputMessage(Bytes{2, kind})).kind, OutputMessageKind(kind));
  }
}

TEST(OutputMessage, BrokenLayoutsNameTheirField) {
  Bytes longClaim = {0x02, 0x01};
  longClaim.resize(2 + 17);
  Bytes cutLevels = section(1, levels(1, 0));
  cutLevels.pop_back();
  const struct {
    Bytes bytes;
    std::string reason;
  } cases[] = {
      {{}, "empty message"},
      {{0x01, 0x00}, "unknown version"},  // the packet frame of older clients too
      {{0x02}, "message cut before its kind"},
      {{0x02, 0x07}, "unknown message kind"},
      {{0x02, 0x00}, "unknown message kind"},
      {longClaim, "claim without its 16-byte CID"},
      {{0x02, 0x05, 0x00}, "burst without its frame count"},
      {{0x02, 0x03, 0x00}, "bytes after a message without body"},
      {update({{0x01, 0x00, 0x00}}), "section cut in its header"},
      {update({cutLevels}), "section longer than the message"},
      {update({section(1, Bytes(100, 1))}), "levels cut in an entry"},
      {update({section(1, levels(0, 0))}), "levels of a universe not 1 to 99"},
      {update({section(1, levels(100, 0))}), "levels of a universe not 1 to 99"},
      {update({section(2, {0x03, 0, 0, 0, 1})}), "unknown route protocol"},
      {update({section(2, Bytes(5 * 100, 1))}), "more than 99 routes"},
      {update({section(2, {0x01, 0, 0})}), "routes cut in an entry"},
      {update({section(3, {0})}), "active universe not 1 to 99"},
      {update({section(3, {5, 5})}), "active universe twice"},
      {update({section(4, {10, 0, 0})}), "targets cut in an address"},
      {update({section(5, {0x00, 10, 0, 0, 1})}), "source address without its kind"},
      {update({section(5, {0x03, 0, 0, 0, 0})}), "unknown source kind"},
      {update({section(5, {0x01, 10, 0, 0})}), "source not 5 bytes"},
      {update({section(6, {0})}), "rate not 1 to 44"},
      {update({section(6, {45})}), "rate not 1 to 44"},
      {update({section(6, {40, 40})}), "rate not 1 byte"},
      {update({section(6, {40}), section(6, {40})}), "section twice"},
      {update({section(7, {1, 1})}), "numbering cut in an entry"},
      {update({section(7, {100, 1, 1})}), "numbering of a universe not 1 to 99"},
      {update({section(7, {3, 0, 1})}), "sequence number 0"},
      {update({section(7, {3, 1, 0})}), "sequence number 0"},
      {update({section(7, Bytes(3 * 100, 1))}), "more than 99 numberings"},
      {update({section(8, {})}), "priority not 1 byte"},
      {update({section(8, {100, 100})}), "priority not 1 byte"},
      {update({section(8, {0})}), "priority not 1 to 200"},
      {update({section(8, {201})}), "priority not 1 to 200"},
      {update({section(9, Bytes(512, 0))}), "address priorities cut in an entry"},
      {update({section(9, addressPriorities(0, 0, 0))}), "address priorities of a universe not 1 to 99"},
      {update({section(9, addressPriorities(100, 0, 0))}), "address priorities of a universe not 1 to 99"},
      {update({section(9,
                       [] {
                         auto twice = addressPriorities(4, 0, 0);
                         append(twice, addressPriorities(4, 0, 0));
                         return twice;
                       }())}),
       "address priorities of a universe twice"},
      {update({section(9, addressPriorities(4, 201, 0))}), "address priority above 200"},
      {update({section(9, addressPriorities(4, 0, 255))}), "address priority above 200"},
      {update({section(10, {})}), "unknown section"},
  };
  for (const auto& c : cases) EXPECT_EQ(reasonOf(c.bytes), c.reason) << c.reason;
}

TEST(OutputMessage, PriorityAndAddressPrioritiesAtTheirLimits) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<std::uint8_t> priority;
    // Each entry's universe, address 1 and address 512; nothing: section left out.
    std::optional<std::vector<std::array<std::uint8_t, 3>>> set;
  };
  const Case cases[] = {
      {"lowest priority", update({section(8, {1})}), 1, std::nullopt},
      {"highest priority", update({section(8, {200})}), 200, std::nullopt},
      {"an empty set ends every stream", update({section(9, {})}), std::nullopt,
       std::vector<std::array<std::uint8_t, 3>>{}},
      {"two universes, each address 0 to 200, in the order sent",
       update({section(9,
                       [] {
                         auto set = addressPriorities(99, 0, 200);
                         append(set, addressPriorities(1, 200, 0));
                         return set;
                       }()),
               section(8, {150})}),
       150, std::vector<std::array<std::uint8_t, 3>>{{99, 0, 200}, {1, 200, 0}}},
  };
  for (const auto& c : cases) {
    const auto read = readOutputMessage(c.bytes);
    ASSERT_TRUE(std::holds_alternative<OutputMessage>(read)) << c.what << ": " << reasonOf(c.bytes);
    const auto& u = std::get<OutputMessage>(read).update;
    EXPECT_EQ(u.priority, c.priority) << c.what;
    ASSERT_EQ(u.addressPriorities.has_value(), c.set.has_value()) << c.what;
    if (!c.set) continue;
    std::vector<std::array<std::uint8_t, 3>> got;
    for (const auto& entry : *u.addressPriorities)
      got.push_back({entry.universe, entry.priorities[0], entry.priorities[511]});
    EXPECT_EQ(got, *c.set) << c.what;
  }
}

}  // namespace
}  // namespace desk::wire
