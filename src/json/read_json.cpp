#include "json/read_json.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/stream_parser.hpp>

namespace desk::json {
namespace {

// Far deeper than any project or request needs, and shallow enough that a
// hostile body cannot make parsing or the document costly.
constexpr std::size_t maxDepth = 64;

// Text that is not UTF-8 is refused, like a syntax error.
boost::json::parse_options requestText() {
  boost::json::parse_options options;
  options.max_depth = maxDepth;
  options.allow_invalid_utf8 = false;
  return options;
}

// Accepts every event: only the grammar is checked, no document is built.
struct SyntaxOnly {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  using ec = boost::json::error_code;
  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_array_begin(ec&) { return true; }
  bool on_array_end(std::size_t, ec&) { return true; }
  bool on_object_begin(ec&) { return true; }
  bool on_object_end(std::size_t, ec&) { return true; }
  bool on_string_part(boost::json::string_view, std::size_t, ec&) { return true; }
  bool on_string(boost::json::string_view, std::size_t, ec&) { return true; }
  bool on_key_part(boost::json::string_view, std::size_t, ec&) { return true; }
  bool on_key(boost::json::string_view, std::size_t, ec&) { return true; }
  bool on_number_part(boost::json::string_view, ec&) { return true; }
  bool on_int64(std::int64_t, boost::json::string_view, ec&) { return true; }
  bool on_uint64(std::uint64_t, boost::json::string_view, ec&) { return true; }
  bool on_double(double, boost::json::string_view, ec&) { return true; }
  bool on_bool(bool, ec&) { return true; }
  bool on_null(ec&) { return true; }
  bool on_comment_part(boost::json::string_view, ec&) { return true; }
  bool on_comment(boost::json::string_view, ec&) { return true; }
};

// A text field into a std::string (a copy) or a std::string_view (a view).
template <typename Text>
bool readTextInto(const boost::json::object& members, std::string_view key, Text& field) {
  const auto* value = members.if_contains(key);
  if (value == nullptr || value->is_null()) return true;
  const auto* text = value->if_string();
  if (text == nullptr) return false;
  field = Text(text->data(), text->size());
  return true;
}

}  // namespace

std::optional<boost::json::value> firstValue(std::string_view body, bool cut, boost::json::storage_ptr storage) {
  // The parser's own scratch space; a request of a few kilobytes needs no more.
  unsigned char scratch[2048];
  boost::json::stream_parser parser({}, requestText(), scratch);
  parser.reset(std::move(storage));
  boost::json::error_code error;
  parser.write_some(body.data(), body.size(), error);
  if (error) return std::nullopt;
  // A number at the very end is only known to be complete when no more bytes
  // can come; after a cut they could have.
  if (!parser.done()) {
    if (cut) return std::nullopt;
    parser.finish(error);
    if (error) return std::nullopt;
  }
  return parser.release();
}

const boost::json::object* recordMembers(const boost::json::value& value) {
  static const boost::json::object none;
  if (value.is_null()) return &none;
  return value.if_object();
}

bool readText(const boost::json::object& members, std::string_view key, std::string& field) {
  return readTextInto(members, key, field);
}

bool readText(const boost::json::object& members, std::string_view key, std::string_view& field) {
  return readTextInto(members, key, field);
}

bool readTexts(const boost::json::object& members, std::string_view key, std::vector<std::string_view>& field) {
  const auto* value = members.if_contains(key);
  if (value == nullptr) return true;
  if (value->is_null()) {
    field.clear();
    return true;
  }
  const auto* items = value->if_array();
  if (items == nullptr) return false;
  std::vector<std::string_view> texts;
  texts.reserve(items->size());
  for (const auto& item : *items) {
    if (item.is_null()) {
      texts.emplace_back();
    } else if (const auto* text = item.if_string()) {
      texts.emplace_back(text->data(), text->size());
    } else {
      return false;
    }
  }
  field = std::move(texts);
  return true;
}

bool readFlag(const boost::json::object& members, std::string_view key, bool& field) {
  const auto* value = members.if_contains(key);
  if (value == nullptr || value->is_null()) return true;
  const auto* flag = value->if_bool();
  if (flag == nullptr) return false;
  field = *flag;
  return true;
}

bool readInteger(const boost::json::object& members, std::string_view key, std::int64_t& field) {
  const auto* value = members.if_contains(key);
  if (value == nullptr || value->is_null()) return true;
  // The parser gives int64 to every integer that fits; uint64 means it does
  // not, and double means a fraction or an exponent was written.
  const auto* number = value->if_int64();
  if (number == nullptr) return false;
  field = *number;
  return true;
}

bool isValidJson(std::string_view text) {
  boost::json::basic_parser<SyntaxOnly> parser(requestText());
  boost::json::error_code error;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), error);
  if (error || !parser.done()) return false;
  return text.find_first_not_of(" \t\r\n", used) == std::string_view::npos;
}

}  // namespace desk::json
