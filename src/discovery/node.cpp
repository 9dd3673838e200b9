#include "discovery/node.hpp"

#include <array>

namespace desk::discovery {
namespace {

// Unicode white space as UTF-8: the ASCII controls \t to \r and space, then
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000.
constexpr std::array<std::string_view, 25> whiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Length of the white-space character that `text` starts (or, with `atEnd`,
// ends) with; 0 when there is none. Each listed sequence is a whole UTF-8
// character whose continuation bytes cannot start one, so matching the bytes
// at either end finds exactly the character a decoder would.
std::size_t spaceAt(std::string_view text, bool atEnd) {
  const auto matches = [&](std::string_view space) { return atEnd ? text.ends_with(space) : text.starts_with(space); };
  for (const auto space : whiteSpace)
    if (matches(space)) return space.size();
  return 0;
}

json::Value numbersOrNull(const std::optional<std::vector<int>>& list) {
  if (!list) return nullptr;
  json::Array numbers;
  for (const int number : *list) numbers.emplace_back(number);
  return numbers;
}

}  // namespace

json::Value toJson(const DiscoveredNode& node) {
  return json::Record{
      {"protocol", node.protocol},
      {"device", node.device},
      {"ip", node.ip},
      {"manufacturer", node.manufacturer},
      {"ports", node.ports},
      {"universes", node.universes},
      {"status", node.status},
      {"detail", node.detail},
      {"live", numbersOrNull(node.live)},
      {"cid", node.cid},
      {"merging", numbersOrNull(node.merging)},
  };
}

std::string senderIPv4(const Sender& sender) {
  if (!sender) return {};
  if (sender->is_v4()) return sender->to_v4().to_string();
  const auto v6 = sender->to_v6();
  if (!v6.is_v4_mapped()) return {};
  const auto bytes = v6.to_bytes();
  return boost::asio::ip::address_v4({bytes[12], bytes[13], bytes[14], bytes[15]}).to_string();
}

std::string trimmedName(std::string_view name) {
  while (const std::size_t length = spaceAt(name, false)) name.remove_prefix(length);
  while (const std::size_t length = spaceAt(name, true)) name.remove_suffix(length);
  return std::string(name);
}

}  // namespace desk::discovery
