#include "net/base64.hpp"

#include <array>
#include <bit>
#include <cstring>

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

// Any text, line breaks included, one character at a time.
std::optional<std::string> decodeSlowly(std::string_view text) {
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

}  // namespace

// Packets arrive without line breaks: whole quanta at a time, padding only in
// the last one. A packet of a few hundred bytes is decoded per request.
std::optional<std::string> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0 || text.empty()) return decodeSlowly(text);
  std::string out(text.size() / 4 * 3, '\0');
  auto* next = reinterpret_cast<unsigned char*>(out.data());
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto* last = in + text.size() - 4;
  // Validity is judged once at the end: every code that is no data character
  // is 64 or more, so one bit above the six marks the whole text.
  std::uint32_t codes = 0;
  for (; in < last; in += 4) {
    const std::uint32_t a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
    codes |= a | b | c | d;
    // Four bytes are stored, the fourth overwritten by the next quantum.
    const std::uint32_t bits = a << 26 | b << 20 | c << 14 | d << 8;
    const std::uint32_t bytes = std::endian::native == std::endian::little ? __builtin_bswap32(bits) : bits;
    std::memcpy(next, &bytes, 4);
    next += 3;
  }
  // Line breaks, padding before the end and invalid characters all leave the
  // fast path; the careful one accepts or refuses the text.
  if (codes >= 64) return decodeSlowly(text);
  const std::uint32_t a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
  if ((a | b) >= 64) return decodeSlowly(text);
  const std::uint32_t bits = a << 18 | b << 12 | (c & 63) << 6 | (d & 63);
  std::size_t count = 3;
  if (c == padding && d == padding) {
    count = 1;
  } else if (c < 64 && d == padding) {
    count = 2;
  } else if ((c | d) >= 64) {
    return decodeSlowly(text);
  }
  for (std::size_t i = 0; i < count; ++i) *next++ = static_cast<unsigned char>(bits >> (16 - 8 * i));
  out.resize(static_cast<std::size_t>(next - reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

std::string encodeBase64(std::string_view bytes) {
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  if (const auto left = bytes.size() - i; left > 0) {
    const unsigned n = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += left == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace desk::net
