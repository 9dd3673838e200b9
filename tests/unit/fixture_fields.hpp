#pragma once
// The pieces every byte fixture is written with: fields joined in order,
// text in a fixed width, runs of zeros, 16-bit numbers high byte first.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace desk::fixtures {

using Bytes = std::vector<std::uint8_t>;

inline Bytes join(std::initializer_list<Bytes> fields) {
  Bytes out;
  for (const auto& field : fields) out.insert(out.end(), field.begin(), field.end());
  return out;
}

// `text` in a field of `width` bytes, zero-padded (not terminated when it fills it).
inline Bytes text(std::string_view text, std::size_t width) {
  Bytes out(width, 0);
  std::copy_n(text.begin(), std::min(text.size(), width), out.begin());
  return out;
}

inline Bytes zeros(std::size_t count) {
  return Bytes(count, 0);
}

inline Bytes high16(std::size_t value) {
  return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

}  // namespace desk::fixtures
