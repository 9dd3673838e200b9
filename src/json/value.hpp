#pragma once
// A JSON value as the service writes it. Maps are written with their keys in
// ascending byte order; records keep the order of their declared fields.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace desk::json {

class Value;
struct Field;

using Array = std::vector<Value>;

struct Map {
  Map() = default;
  Map(std::initializer_list<Field> entries);
  // Defined below, where Field is complete.
  Map(const Map&);
  Map(Map&&) noexcept;
  Map& operator=(const Map&);
  Map& operator=(Map&&) noexcept;
  ~Map();
  std::vector<Field> entries;
};

struct Record {
  Record() = default;
  Record(std::initializer_list<Field> fields);
  // Defined below, where Field is complete.
  Record(const Record&);
  Record(Record&&) noexcept;
  Record& operator=(const Record&);
  Record& operator=(Record&&) noexcept;
  ~Record();
  std::vector<Field> fields;
};

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool flag) : data_(flag) {}
  template <typename Integer,
            typename = std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>>
  Value(Integer number) : data_(static_cast<std::int64_t>(number)) {}
  Value(std::string text) : data_(std::move(text)) {}
  Value(std::string_view text) : data_(std::string(text)) {}
  Value(const char* text) : data_(std::string(text)) {}
  Value(Array items) : data_(std::move(items)) {}
  Value(Map map) : data_(std::move(map)) {}
  Value(Record record) : data_(std::move(record)) {}

  // Defined below, where Field is complete.
  ~Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;

  using Data = std::variant<std::nullptr_t, bool, std::int64_t, std::string, Array, Map, Record>;
  const Data& data() const { return data_; }

 private:
  Data data_;
};

struct Field {
  std::string key;
  Value value;
};

inline Value::~Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;

inline Map::Map(const Map&) = default;
inline Map::Map(Map&&) noexcept = default;
inline Map& Map::operator=(const Map&) = default;
inline Map& Map::operator=(Map&&) noexcept = default;
inline Map::~Map() = default;
inline Record::Record(const Record&) = default;
inline Record::Record(Record&&) noexcept = default;
inline Record& Record::operator=(const Record&) = default;
inline Record& Record::operator=(Record&&) noexcept = default;
inline Record::~Record() = default;

inline Map::Map(std::initializer_list<Field> list) : entries(list) {}
inline Record::Record(std::initializer_list<Field> list) : fields(list) {}

// Compact JSON text of the value, strings escaped HTML-safe; no line feed.
std::string encode(const Value& value);

// Appends `text` as a quoted JSON string: "<", ">", "&", U+2028 and U+2029
// escaped, control characters escaped, bytes that are not UTF-8 as U+FFFD.
void appendQuoted(std::string& out, std::string_view text);

}  // namespace desk::json
