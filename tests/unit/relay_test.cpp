#include "relay/policy.hpp"

#include <gtest/gtest.h>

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
