/*
 * Checks which destinations the relay accepts, first one address at a time and then for a whole
 * packet. allowedDestination and allowedAnnouncement return an optional text: no value means
 * allowed, a value is the refusal. planDelivery takes a packet with its Destinations and returns a
 * variant, either a refusal text or a Delivery with the source, the port and the addresses to send
 * to. Address texts go through net::ipv4Form before any rule sees them. Refusals are compared word
 * for word, so a message changed in the relay has to be changed here as well.
 */
#include "relay/relay.hpp"
#include "discovery_bytes.hpp"
#include "dmx_bytes.hpp"
#include "relay/policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desk::relay {
namespace {

TEST(AllowedDestination, Table) {
  struct Case {
    const char* ip;
    bool multicast;
    const char* refusal;  // nullptr: allowed
  };
  const Case cases[] = {
      {"", false, "Cílová IP není IPv4."},
      {"::1", true, "Cílová IP není IPv4."},
      {"255.255.255.255", true, "Broadcast se neposílá."},
      {"255.255.255.255", false, "Broadcast se neposílá."},
      {"224.0.0.1", true, "sACN multicast je adresa 239.255."},
      {"239.254.0.1", true, "sACN multicast je adresa 239.255."},
      {"10.0.0.1", true, "sACN multicast je adresa 239.255."},
      {"239.255.0.1", true, nullptr},
      {"::ffff:239.255.1.2", true, nullptr},
      {"239.255.0.1", false, "Multicast patří jen sACN."},
      {"10.0.0.255", false, nullptr},
      {"127.0.0.1", false, nullptr},
      {"223.255.255.255", false, nullptr},
      {"1.0.0.0", false, nullptr},
      // No multicast group is a unicast destination, and nor is "this network" or the reserved range.
      {"224.0.0.1", false, "Multicast patří jen sACN."},
      {"224.0.0.251", false, "Multicast patří jen sACN."},
      {"239.192.0.1", false, "Multicast patří jen sACN."},
      {"0.0.0.0", false, "Na tuto IP se neposílá."},
      {"0.255.1.2", false, "Na tuto IP se neposílá."},
      {"240.0.0.1", false, "Na tuto IP se neposílá."},
      {"255.255.255.254", false, "Na tuto IP se neposílá."},
  };
  for (const auto& c : cases) {
    const auto refusal = allowedDestination(net::ipv4Form(c.ip), c.multicast);
    // In the other branch value_or turns a missing refusal into "allowed", so an address let
    // through by mistake fails with a readable message.
    if (c.refusal == nullptr)
      EXPECT_FALSE(refusal) << c.ip;
    else
      EXPECT_EQ(refusal.value_or("allowed"), c.refusal) << c.ip << (c.multicast ? " multicast" : " unicast");
  }
}

TEST(AllowedAnnouncement, OnlyItsGroupAndPortByMulticast) {
  constexpr std::string_view refusal = "sACN Universe Discovery jde jen na 239.255.250.214, port 5568.";
  struct Case {
    const char* ip;
    bool multicast;
    std::int64_t port;
    bool allowed;
  };
  // The first two rows pass, one of them in mapped form. The next three each change one thing, the
  // flag, the group or the port, and each change alone is enough for refusal. The refusal text is
  // the same whatever was wrong, even for an address that is not IPv4.
  const Case cases[] = {
      {"239.255.250.214", true, 5568, true},
      {"::ffff:239.255.250.214", true, 5568, true},
      {"239.255.250.214", false, 5568, false},
      {"239.255.0.1", true, 5568, false},
      {"239.255.250.214", true, 6454, false},
      {"10.0.0.7", false, 5568, false},
      {"", true, 5568, false},
  };
  for (const auto& c : cases) {
    const auto answer = allowedAnnouncement(net::ipv4Form(c.ip), c.multicast, c.port);
    if (c.allowed)
      EXPECT_FALSE(answer) << c.ip << " " << c.port;
    else
      EXPECT_EQ(answer.value_or("allowed"), refusal) << c.ip << (c.multicast ? " multicast " : " unicast ") << c.port;
  }
}

}  // namespace
}  // namespace desk::relay

namespace desk::relay {
namespace {

// Planning needs no socket: refusals and the destinations left are decided
// before anything is sent.
TEST(PlanDelivery, RefusalsAndTheAddressesLeft) {
  const auto artDmx = fixtures::artDmx();
  const auto discovery = discovery::fixtures::sacnDiscovery({1});
  struct Case {
    const char* what;
    fixtures::Bytes packet;
    // Wider than a port needs, so that 65536 arrives as asked and can be refused; in 16 bits it
    // would wrap to 0.
    std::int64_t port;
    bool multicast;
    const char* ips;      // as asked, space-separated; "-" is an address that is not IPv4
    const char* refusal;  // nullptr: planned
    const char* to;       // when planned, space-separated
  };
  // A data packet's group follows from its universe, high byte first: 0x1234 is 0x12 and 0x34, so
  // 239.255.18.52. ArtDmx is not bound to one group. An address that is not IPv4 refuses a
  // multicast packet but is skipped in unicast, where a list with nothing left still gives a
  // Delivery, with no addresses in it.
  const Case cases[] = {
      {"no packet the relay knows", fixtures::Bytes(530, 0), 6454, false, "10.0.0.1",
       "Packet musí mít 530 bajtů Art-Net nebo 638 bajtů sACN.", ""},
      {"port 0", artDmx, 0, false, "10.0.0.1", "Port je 1 až 65535.", ""},
      {"port 65536", artDmx, 65536, false, "10.0.0.1", "Port je 1 až 65535.", ""},
      {"multicast outside sACN", fixtures::e131Data(1), 5568, true, "224.0.0.1", "sACN multicast je adresa 239.255.",
       ""},
      {"multicast without a group", fixtures::e131Data(1), 5568, true, "-", "Cílová IP není IPv4.", ""},
      {"discovery to a data group", discovery, 5568, true, "239.255.0.1",
       "sACN Universe Discovery jde jen na 239.255.250.214, port 5568.", ""},
      {"discovery to its group", discovery, 5568, true, "239.255.250.214", nullptr, "239.255.250.214"},
      {"data to its universe's group", fixtures::e131Data(1), 5568, true, "239.255.0.1", nullptr, "239.255.0.1"},
      {"data of universe 0x1234 to its group", fixtures::e131Data(0x1234), 5568, true, "239.255.18.52", nullptr,
       "239.255.18.52"},
      {"data to another universe's group", fixtures::e131Data(2), 5568, true, "239.255.0.1",
       "sACN jde na skupinu 239.255 svého universa.", ""},
      {"ArtDmx by multicast: any sACN group", artDmx, 6454, true, "239.255.0.9", nullptr, "239.255.0.9"},
      {"unicast: texts that are no address are left out", artDmx, 6454, false, "- 10.0.0.1", nullptr, "10.0.0.1"},
      {"unicast: none left plans nothing", artDmx, 6454, false, "-", nullptr, ""},
      // One refused address refuses the packet, whatever comes before it.
      {"unicast: a multicast group", artDmx, 6454, false, "10.0.0.1 224.0.0.251", "Multicast patří jen sACN.", ""},
      {"unicast: an sACN group", artDmx, 6454, false, "239.255.0.1 10.0.0.1", "Multicast patří jen sACN.", ""},
      {"unicast: the limited broadcast", artDmx, 6454, false, "10.0.0.1 255.255.255.255", "Broadcast se neposílá.", ""},
      {"unicast: this network", fixtures::e131Data(1), 5568, false, "0.0.0.0", "Na tuto IP se neposílá.", ""},
      {"unicast: reserved", artDmx, 6454, false, "240.1.2.3", "Na tuto IP se neposílá.", ""},
  };
  const auto words = [](std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
      const auto end = std::min(text.find(' ', at), text.size());
      out.emplace_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  for (const auto& c : cases) {
    Destinations asked;
    asked.port = c.port;
    asked.multicast = c.multicast;
    // The "-" stands for an empty address, which could not be written in the table directly
    // because words never returns an empty word for an empty text.
    for (const auto& word : words(c.ips)) asked.ips.push_back(net::ipv4Form(word == "-" ? "" : word));
    const auto plan = planDelivery(c.packet, asked);
    if (c.refusal != nullptr) {
      // std::get throws when the variant holds the other type, so the assertion has to come first.
      ASSERT_TRUE(std::holds_alternative<std::string_view>(plan)) << c.what;
      EXPECT_EQ(std::get<std::string_view>(plan), c.refusal) << c.what;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Delivery>(plan)) << c.what;
    const auto& delivery = std::get<Delivery>(plan);
    std::vector<std::string> to;
    for (const auto& ip : delivery.to) to.push_back(net::dotted(ip));
    // Compares order as well as content, with the addresses turned back into dotted text. For a
    // row whose expected text is empty, the list must be empty too.
    EXPECT_EQ(to, words(c.to)) << c.what;
    EXPECT_EQ(delivery.port, c.port) << c.what;
    EXPECT_EQ(delivery.multicast, c.multicast) << c.what;
  }
}

// A source is one of this computer's addresses, whoever built the packet: a
// broadcast or multicast address never is, nor an address of no card here;
// loopback's whole network is this computer's.
TEST(PlanDelivery, SourceIsAnAddressOfThisComputer) {
  // Everything but the source is a request that would be planned, so a refusal can come from the
  // source alone.
  const auto asking = [](const char* source) {
    Destinations asked;
    asked.source = net::ipv4Form(source);
    asked.port = 6454;
    asked.ips = {net::ipv4Form("10.0.0.1")};
    return planDelivery(fixtures::artDmx(), asked);
  };
  // The first five can never be a computer's own unicast address. The last is an ordinary private
  // address, and the test takes for granted that no card of the machine running it has that one.
  for (const char* source : {"255.255.255.255", "239.255.0.1", "224.0.0.1", "0.0.0.0", "240.0.0.1", "10.99.99.99"}) {
    const auto plan = asking(source);
    ASSERT_TRUE(std::holds_alternative<std::string_view>(plan)) << source;
    EXPECT_EQ(std::get<std::string_view>(plan), "Tato IP není adresou tohoto počítače.") << source;
  }
  for (const char* source : {"127.0.0.1", "127.0.0.5"}) {
    const auto plan = asking(source);
    ASSERT_TRUE(std::holds_alternative<Delivery>(plan)) << source;
    EXPECT_EQ(std::get<Delivery>(plan).source, net::ipv4Form(source)) << source;
  }
}

}  // namespace
}  // namespace desk::relay
