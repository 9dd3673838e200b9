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
    EXPECT_EQ(encodeBase64(plain), text);
  }
}

TEST(Base64, LineBreaksSkippedOthersRefused) {
  EXPECT_EQ(decodeBase64("Zm9v\r\nYmFy\n").value_or("?"), "foobar");
  const char* refused[] = {
      "Zm9vYg=",      // padding missing
      "Zm9vYg",       // no padding at all
      "Zm9 v",        // space
      "Zm9v\tYmFy",   // tab
      "Zm-v",         // URL alphabet
      "Zg==Zg==",     // data after padding
      "Z===",         // too much padding
      "=Zg=",         // padding first
      "Zm9vYmFy=",    // stray pad
      "Zm9vYg=a",     // data after padding in the last quantum
      "Zm=v",         // padding in the third place only
      "Zm9vZ===",     // three pads in the last quantum
      "Zg==Zm9v",     // padding in an earlier quantum
      "Zm9v\x80mFy",  // a byte outside ASCII
  };
  for (const char* text : refused) EXPECT_FALSE(decodeBase64(text)) << text;
  // Padding followed by a line break still ends the text.
  EXPECT_EQ(decodeBase64("Zg==\r\n").value_or("?"), "f");
  EXPECT_FALSE(decodeBase64("Zg==\nZg=="));
}

// Every byte value, in texts of each length modulo three, with and without
// line breaks: the same bytes come back.
TEST(Base64, EveryByteRoundTrips) {
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t length : {255, 256, 257}) {
    std::string plain;
    for (std::size_t i = 0; i < length; ++i) plain += static_cast<char>((i * 7) % 256);
    std::string text;
    for (std::size_t i = 0; i < plain.size(); i += 3) {
      const auto byte = [&](std::size_t at) { return at < plain.size() ? static_cast<std::uint8_t>(plain[at]) : 0u; };
      const std::uint32_t bits = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
      const std::size_t kept = std::min<std::size_t>(plain.size() - i, 3);
      for (std::size_t k = 0; k < 4; ++k) text += k <= kept ? alphabet[(bits >> (18 - 6 * k)) & 63] : '=';
    }
    EXPECT_EQ(decodeBase64(text).value_or("?"), plain) << length;
    EXPECT_EQ(encodeBase64(plain), text) << length;
    std::string broken = text;
    broken.insert(40, "\r\n");
    EXPECT_EQ(decodeBase64(broken).value_or("?"), plain) << length;
    broken = text;
    broken[100] = '.';
    EXPECT_FALSE(decodeBase64(broken)) << length;
  }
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
