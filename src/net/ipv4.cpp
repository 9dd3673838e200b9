#include "net/ipv4.hpp"

#include <boost/asio/ip/address_v6.hpp>

namespace desk::net {

std::optional<Ipv4> parseDottedDecimal(std::string_view text) {
  Ipv4 address{};
  std::size_t position = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (position >= text.size() || text[position] != '.') return std::nullopt;
      ++position;
    }
    const std::size_t begin = position;
    unsigned value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9' && position - begin < 3) {
      value = value * 10 + static_cast<unsigned>(text[position] - '0');
      ++position;
    }
    const std::size_t digits = position - begin;
    if (digits == 0 || value > 255 || (digits > 1 && text[begin] == '0')) return std::nullopt;
    address[part] = static_cast<std::uint8_t>(value);
  }
  if (position != text.size()) return std::nullopt;
  return address;
}

std::optional<Ipv4> ipv4Form(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return parseDottedDecimal(text);
  if (text.find('%') != std::string_view::npos) return std::nullopt;  // zones are not addresses
  boost::system::error_code error;
  const auto v6 = boost::asio::ip::make_address_v6(std::string(text), error);
  if (error || !v6.is_v4_mapped()) return std::nullopt;
  const auto bytes = v6.to_bytes();
  return Ipv4{bytes[12], bytes[13], bytes[14], bytes[15]};
}

std::string dotted(const Ipv4& address) {
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(address[i]);
  }
  return text;
}

}  // namespace desk::net
