#include "json/value.hpp"

#include <algorithm>
#include <charconv>

namespace desk::json {
namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when the
// first byte does not start one (overlong forms and surrogates included).
std::size_t utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

void appendEscape(std::string& out, unsigned code) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
}

void append(std::string& out, const Value& value);

const Field& fieldOf(const Field* field) {
  return *field;
}
const Field& fieldOf(const Field& field) {
  return field;
}

// `fields` in order: Field pointers (a map's, sorted) or the Fields themselves.
template <typename Fields>
void appendMembers(std::string& out, const Fields& fields) {
  out += '{';
  bool first = true;
  for (const auto& item : fields) {
    if (!first) out += ',';
    first = false;
    appendQuoted(out, fieldOf(item).key);
    out += ':';
    append(out, fieldOf(item).value);
  }
  out += '}';
}

void append(std::string& out, const Value& value) {
  std::visit(
      [&out](const auto& item) {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<Item, bool>) {
          out += item ? "true" : "false";
        } else if constexpr (std::is_same_v<Item, std::int64_t>) {
          char digits[24];
          out.append(digits, std::to_chars(digits, digits + sizeof digits, item).ptr);
        } else if constexpr (std::is_same_v<Item, std::string>) {
          appendQuoted(out, item);
        } else if constexpr (std::is_same_v<Item, Array>) {
          out += '[';
          for (std::size_t i = 0; i < item.size(); ++i) {
            if (i > 0) out += ',';
            append(out, item[i]);
          }
          out += ']';
        } else if constexpr (std::is_same_v<Item, Map>) {
          std::vector<const Field*> members;
          members.reserve(item.entries.size());
          for (const auto& field : item.entries) members.push_back(&field);
          std::stable_sort(members.begin(), members.end(),
                           [](const Field* a, const Field* b) { return a->key < b->key; });
          appendMembers(out, members);
        } else {
          appendMembers(out, item.fields);
        }
      },
      value.data());
}

bool writtenAsIs(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of plain ASCII, most of any text, go in one piece.
    std::size_t plain = i;
    while (plain < text.size() && writtenAsIs(static_cast<unsigned char>(text[plain]))) ++plain;
    if (plain > i) {
      out.append(text.substr(i, plain - i));
      i = plain;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '<':
        case '>':
        case '&': appendEscape(out, c); break;
        default:
          if (c < 0x20)
            appendEscape(out, c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t length = utf8Length(text.substr(i));
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each stray byte
      ++i;
    } else if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      // U+2028 and U+2029 end lines in JavaScript source.
      appendEscape(out, 0x2000 + static_cast<unsigned char>(text[i + 2]) - 0x80);
      i += 3;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  out += '"';
}

std::string encode(const Value& value) {
  std::string out;
  out.reserve(128);  // a reply of a few fields in one allocation
  append(out, value);
  return out;
}

}  // namespace desk::json
