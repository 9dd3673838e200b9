#pragma once
// The JSON reply every route answers with: "application/json", compact
// text, one line feed.

#include "http/message.hpp"
#include "json/value.hpp"

#include <string>
#include <string_view>

namespace desk::http {

Reply jsonReply(unsigned status, const json::Value& payload);

// The same for a payload already written as compact JSON text.
Reply jsonTextReply(unsigned status, std::string payload);

// {"ok":true}
Reply okReply();

// {"error":message}
Reply errorReply(unsigned status, std::string_view message);

}  // namespace desk::http
