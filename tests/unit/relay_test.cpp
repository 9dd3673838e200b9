#include "relay/policy.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace desk::relay
