// The service's ArtDmx and E1.31 builders against the byte fixtures the
// page's builders are tested with (tests/fixtures/packets.json).
#include "wire/artdmx.hpp"
#include "wire/e131.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace desk::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fromHex(std::string_view text, std::size_t width = 0) {
  Bytes bytes(std::max(width, text.size() / 2));
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    bytes[i] = static_cast<std::uint8_t>(std::stoi(std::string(text.substr(2 * i, 2)), nullptr, 16));
  }
  return bytes;
}

boost::json::array cases() {
  std::ifstream file(DESK_FIXTURES "/packets.json");
  std::stringstream text;
  text << file.rdbuf();
  return boost::json::parse(text.str()).at("cases").as_array();
}

template <typename T>
T number(const boost::json::object& c, const char* key) {
  return static_cast<T>(c.at(key).as_int64());
}

Slots slotsOf(const boost::json::object& c) {
  Slots slots{};
  const auto bytes = fromHex(c.at("slots").as_string(), dmxSlotCount);
  std::copy(bytes.begin(), bytes.end(), slots.begin());
  return slots;
}

Cid cidOf(const boost::json::object& c) {
  Cid cid{};
  const auto bytes = fromHex(c.at("cid").as_string());
  std::copy(bytes.begin(), bytes.end(), cid.begin());
  return cid;
}

// Runs of [first address, count, priority]; addresses in no run are 0.
Slots prioritiesOf(const boost::json::object& c) {
  Slots priorities{};
  for (const auto& item : c.at("priorities").as_array()) {
    const auto& run = item.as_array();
    const auto first = static_cast<std::size_t>(run.at(0).as_int64());
    const auto count = static_cast<std::size_t>(run.at(1).as_int64());
    for (std::size_t address = first; address < first + count; ++address) {
      priorities.at(address - 1) = static_cast<std::uint8_t>(run.at(2).as_int64());
    }
  }
  return priorities;
}

Bytes build(const boost::json::object& c) {
  const std::string_view kind = c.at("kind").as_string();
  if (kind == "artDmx") {
    const auto packet = artDmx(number<std::uint32_t>(c, "universe"), slotsOf(c), number<std::uint8_t>(c, "sequence"));
    return {packet.begin(), packet.end()};
  }
  if (kind == "e131Data") {
    const auto packet = e131Data(number<std::uint32_t>(c, "universe"), slotsOf(c), number<std::uint8_t>(c, "sequence"),
                                 number<std::uint8_t>(c, "priority"), cidOf(c), number<std::uint8_t>(c, "options"));
    return {packet.begin(), packet.end()};
  }
  if (kind == "sacnAddressPriority") {
    const auto packet =
        e131AddressPriority(number<std::uint32_t>(c, "universe"), prioritiesOf(c), number<std::uint8_t>(c, "sequence"),
                            number<std::uint8_t>(c, "priority"), cidOf(c));
    return {packet.begin(), packet.end()};
  }
  std::vector<std::uint16_t> list;
  for (const auto& u : c.at("universes").as_array()) list.push_back(static_cast<std::uint16_t>(u.as_int64()));
  return e131Discovery(list, number<std::uint8_t>(c, "page"), number<std::uint8_t>(c, "lastPage"), cidOf(c));
}

TEST(WirePackets, EveryFixtureByteForByte) {
  const auto all = cases();
  ASSERT_GE(all.size(), 10u);
  for (const auto& item : all) {
    const auto& c = item.as_object();
    const std::string name(c.at("name").as_string());
    const auto packet = build(c);
    std::size_t at = 0;
    for (const auto& entry : c.at("fields").as_array()) {
      const auto& field = entry.as_array();
      const auto width = field.size() > 2 ? static_cast<std::size_t>(field[2].as_int64()) : 0;
      const auto want = fromHex(field[1].as_string(), width);
      ASSERT_LE(at + want.size(), packet.size()) << name << ": " << field[0].as_string();
      EXPECT_EQ(Bytes(packet.begin() + at, packet.begin() + at + want.size()), want)
          << name << ": " << field[0].as_string() << " at " << at;
      at += want.size();
    }
    EXPECT_EQ(packet.size(), at) << name;
  }
}

TEST(WirePackets, DiscoveryListsValidUniversesOnceRisingAndPagesAt512) {
  const std::vector<std::uint32_t> given = {300, 1, 0, 64000, 300, 63999, 2};
  EXPECT_EQ(discoveryUniverses(given), (std::vector<std::uint16_t>{1, 2, 300, 63999}));
  EXPECT_TRUE(e131DiscoveryPages(std::vector<std::uint32_t>{0, 64000}, Cid{}).empty());

  std::vector<std::uint32_t> many;
  for (std::uint32_t u = 1; u <= 513; ++u) many.push_back(u);
  const auto pages = e131DiscoveryPages(many, Cid{});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].size(), discoveryAt::list + 2 * 512);
  EXPECT_EQ(pages[1].size(), discoveryAt::list + 2);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i][discoveryAt::page], i);
    EXPECT_EQ(pages[i][discoveryAt::lastPage], 1);
  }
  // The second page starts where the first ended: universe 513.
  EXPECT_EQ(pages[1][discoveryAt::list], 0x02);
  EXPECT_EQ(pages[1][discoveryAt::list + 1], 0x01);
}

}  // namespace
}  // namespace desk::wire
