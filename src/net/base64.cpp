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

std::uint32_t codeAt(std::string_view text, std::size_t at) {
  return table[static_cast<unsigned char>(text[at])];
}

}  // namespace

// Packets arrive without line breaks: whole quanta at a time, padding only in
// the last one. A packet of a few hundred bytes is decoded per request.
std::optional<std::string> decodeBase64(std::string_view text) {
  // Two scans of the whole text: find_first_of would scan its set per character.
  if (text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos) return decodeSlowly(text);
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::string();
  std::string out(text.size() / 4 * 3, '\0');
  char* next = out.data();
  const auto put = [&next](std::uint32_t bits, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) *next++ = static_cast<char>(bits >> (16 - 8 * i));
  };
  const std::size_t last = text.size() - 4;
  for (std::size_t at = 0; at < last; at += 4) {
    const std::uint32_t a = codeAt(text, at), b = codeAt(text, at + 1), c = codeAt(text, at + 2),
                        d = codeAt(text, at + 3);
    // Invalid, and padding before the end, both refuse the text.
    if ((a | b | c | d) >= 64) return std::nullopt;
    put(a << 18 | b << 12 | c << 6 | d, 3);
  }
  const std::uint32_t a = codeAt(text, last), b = codeAt(text, last + 1), c = codeAt(text, last + 2),
                      d = codeAt(text, last + 3);
  if ((a | b) >= 64) return std::nullopt;
  if (c == padding && d == padding) {
    put(a << 18 | b << 12, 1);
  } else if (c < 64 && d == padding) {
    put(a << 18 | b << 12 | c << 6, 2);
  } else if ((c | d) < 64) {
    put(a << 18 | b << 12 | c << 6 | d, 3);
  } else {
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

}  // namespace desk::net
