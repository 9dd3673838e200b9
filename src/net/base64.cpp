#include "net/base64.hpp"

#include <array>

namespace desk::net {
namespace {

constexpr std::uint8_t invalid = 0xFF;
constexpr std::uint8_t padding = 0xFE;
constexpr std::uint8_t skipped = 0xFD;

constexpr std::array<std::uint8_t, 256> makeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = invalid;
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  table['='] = padding;
  table['\r'] = skipped;
  table['\n'] = skipped;
  return table;
}

constexpr auto table = makeTable();

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint8_t quantum[4];
  std::size_t filled = 0;
  std::size_t pads = 0;
  for (const char c : text) {
    const std::uint8_t code = table[static_cast<unsigned char>(c)];
    if (code == skipped) continue;
    if (code == invalid) return std::nullopt;
    if (pads > 0 && code != padding) return std::nullopt;  // data after padding
    if (code == padding) {
      // Padding may only fill the last one or two places of a quantum.
      if (filled < 2) return std::nullopt;
      ++pads;
      quantum[filled++] = 0;
    } else {
      quantum[filled++] = code;
    }
    if (filled == 4) {
      out += static_cast<char>((quantum[0] << 2) | (quantum[1] >> 4));
      if (pads < 2) out += static_cast<char>(((quantum[1] & 0x0F) << 4) | (quantum[2] >> 2));
      if (pads < 1) out += static_cast<char>(((quantum[2] & 0x03) << 6) | quantum[3]);
      filled = 0;
      if (pads > 0) pads = 3;  // the text must end here
    }
  }
  if (filled != 0) return std::nullopt;
  return out;
}

}  // namespace desk::net
