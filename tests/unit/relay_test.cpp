#include "relay/relay.hpp"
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
      {"224.0.0.1", false, nullptr},
      {"127.0.0.1", false, nullptr},
      {"0.0.0.0", false, nullptr},
  };
  for (const auto& c : cases) {
    const auto refusal = allowedDestination(net::ipv4Form(c.ip), c.multicast);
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
TEST(PlanDatagrams, RefusalsAndTheAddressesLeft) {
  using wire::PacketKind;
  struct Case {
    const char* what;
    PacketKind kind;
    std::int64_t port;
    bool multicast;
    const char* ips;      // as asked, space-separated; "-" is an address that is not IPv4
    const char* refusal;  // nullptr: planned
    const char* to;       // when planned, space-separated
  };
  const Case cases[] = {
      {"port 0", PacketKind::artDmx, 0, false, "10.0.0.1", "Port je 1 až 65535.", ""},
      {"port 65536", PacketKind::artDmx, 65536, false, "10.0.0.1", "Port je 1 až 65535.", ""},
      {"multicast outside sACN", PacketKind::e131Data, 5568, true, "224.0.0.1", "sACN multicast je adresa 239.255.",
       ""},
      {"multicast without a group", PacketKind::e131Data, 5568, true, "-", "Cílová IP není IPv4.", ""},
      {"discovery to a data group", PacketKind::universeDiscovery, 5568, true, "239.255.0.1",
       "sACN Universe Discovery jde jen na 239.255.250.214, port 5568.", ""},
      {"discovery to its group", PacketKind::universeDiscovery, 5568, true, "239.255.250.214", nullptr,
       "239.255.250.214"},
      {"multicast to a data group", PacketKind::e131Data, 5568, true, "239.255.0.1", nullptr, "239.255.0.1"},
      {"unicast: refused addresses are left out", PacketKind::artDmx, 6454, false,
       "255.255.255.255 239.255.0.1 - 10.0.0.1", nullptr, "10.0.0.1"},
      {"unicast: every address refused plans nothing", PacketKind::artDmx, 6454, false, "239.255.0.1", nullptr, ""},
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
    Destinations asked{std::nullopt, c.port, c.multicast, {}};
    for (const auto& word : words(c.ips)) asked.ips.push_back(net::ipv4Form(word == "-" ? "" : word));
    const auto plan = planDatagrams(c.kind, asked);
    if (c.refusal != nullptr) {
      ASSERT_TRUE(std::holds_alternative<std::string_view>(plan)) << c.what;
      EXPECT_EQ(std::get<std::string_view>(plan), c.refusal) << c.what;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Datagrams>(plan)) << c.what;
    const auto& datagrams = std::get<Datagrams>(plan);
    std::vector<std::string> to;
    for (const auto& ip : datagrams.to) to.push_back(net::dotted(ip));
    EXPECT_EQ(to, words(c.to)) << c.what;
    EXPECT_EQ(datagrams.port, c.port) << c.what;
    EXPECT_EQ(datagrams.multicast, c.multicast) << c.what;
  }
}

}  // namespace
}  // namespace desk::relay
