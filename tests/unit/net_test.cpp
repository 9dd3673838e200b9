#include "net/base64.hpp"
#include "net/cards.hpp"
#include "net/ipv4.hpp"

#include <gtest/gtest.h>

namespace desk::net {
namespace {

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
  };
  for (const auto& [text, plain] : vectors) {
    const auto decoded = decodeBase64(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, plain) << text;
  }
}

TEST(Base64, LineBreaksSkippedOthersRefused) {
  EXPECT_EQ(decodeBase64("Zm9v\r\nYmFy\n").value_or("?"), "foobar");
  const char* refused[] = {
      "Zm9vYg=",     // padding missing
      "Zm9vYg",      // no padding at all
      "Zm9 v",       // space
      "Zm9v\tYmFy",  // tab
      "Zm-v",        // URL alphabet
      "Zg==Zg==",    // data after padding
      "Z===",        // too much padding
      "=Zg=",        // padding first
      "Zm9vYmFy=",   // stray pad
  };
  for (const char* text : refused) EXPECT_FALSE(decodeBase64(text)) << text;
}

TEST(Ipv4Form, Table) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: no IPv4 form
  };
  const Case cases[] = {
      {"239.255.0.1", "239.255.0.1"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"::ffff:10.0.0.7", "10.0.0.7"},
      {"::FFFF:10.0.0.7", "10.0.0.7"},
      {"::ffff:a00:7", "10.0.0.7"},
      {"", nullptr},
      {"::1", nullptr},
      {"fe80::1%eth0", nullptr},
      {"::ffff:10.0.0.7%lo", nullptr},
      {"010.0.0.1", nullptr},
      {"10.0.0.256", nullptr},
      {"10.0.0", nullptr},
      {"10.0.0.1.", nullptr},
      {"10.0.0.1 ", nullptr},
      {" 10.0.0.1", nullptr},
      {"10..0.1", nullptr},
      {"1000.0.0.1", nullptr},
      {"a.b.c.d", nullptr},
      {"localhost", nullptr},
  };
  for (const auto& c : cases) {
    const auto form = ipv4Form(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(form) << c.text;
    } else {
      ASSERT_TRUE(form) << c.text;
      EXPECT_EQ(dotted(*form), c.expected) << c.text;
    }
  }
}

// Discovery tells "no card has this address" apart from other failures.
TEST(InterfaceByIP, ForeignAddressIsItsOwnError) {
  platform::NetworkCard card;
  const auto foreign = interfaceByIP({203, 0, 113, 77}, card);  // documentation range, on no card
  EXPECT_TRUE(isSourceNotLocal(foreign)) << foreign.message();
  EXPECT_EQ(foreign.message(), "source address is not local");
  EXPECT_FALSE(isSourceNotLocal({}));
  EXPECT_FALSE(isSourceNotLocal(boost::system::error_code(1, boost::system::system_category())));
  EXPECT_FALSE(isSourceNotLocal(boost::system::error_code(1, boost::system::generic_category())));
}

}  // namespace
}  // namespace desk::net
