#pragma once
// Reading JSON that clients send: the first value of a request body, typed
// field access with the strictness the routes need, and a validity check.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desk::json {

// The first complete JSON value of `body`; whatever follows it is not looked
// at. Nothing when the body is empty, malformed, nested deeper than 64, not
// UTF-8, or ends (or was cut off by the reader's limit, `cut`) before the
// value does. The value lives in `storage` (the heap by default).
std::optional<boost::json::value> firstValue(std::string_view body, bool cut, boost::json::storage_ptr storage = {});

// The members of a value that is decoded into a record: an object, or null
// (which leaves every field empty). Null for any other kind of value.
const boost::json::object* recordMembers(const boost::json::value& value);

// Field readers. A missing key or null leaves the field as it is and
// succeeds; a value of another type fails.
bool readText(const boost::json::object& members, std::string_view key, std::string& field);
// Texts as views into `members`, which must outlive them.
bool readText(const boost::json::object& members, std::string_view key, std::string_view& field);
bool readTexts(const boost::json::object& members, std::string_view key, std::vector<std::string_view>& field);
bool readFlag(const boost::json::object& members, std::string_view key, bool& field);
// Integers must be written without fraction or exponent and fit 64 bits.
bool readInteger(const boost::json::object& members, std::string_view key, std::int64_t& field);

// True when `text` is exactly one JSON value with optional white space around,
// in UTF-8 and nested at most 64 deep.
bool isValidJson(std::string_view text);

}  // namespace desk::json
