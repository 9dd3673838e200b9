#pragma once
// A reply as it goes on the wire: the status line and the fields, written
// straight from the Reply into one buffer, so that head and body leave in one
// system call and no field costs an allocation.

#include "http/message.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace desk::http {

// The fields that let pages call the service; every reply the front makes
// carries them, before its own fields.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> corsFields{{
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "GET, PUT, POST, OPTIONS"},
    {"Access-Control-Allow-Headers", "Content-Type, Accept"},
    {"Access-Control-Allow-Private-Network", "true"},
}};

// How the request shapes its reply.
struct ReplyForm {
  unsigned version = 11;  // the request's: 10 or 11
  bool keepAlive = false;
  bool headOnly = false;  // HEAD: the body's length, not the body
};

// Appends the reply's head: status line, fields, Connection when it differs
// from the version's default, Content-Length (none for 204), blank line.
void appendHead(std::string& out, const Reply& reply, const ReplyForm& form);

// The bytes that follow the head: none for 204 and HEAD.
std::string_view bodyOnWire(const Reply& reply, const ReplyForm& form);

// Head and body in one string, for the short replies written whole.
std::string wholeReply(const Reply& reply, const ReplyForm& form);

}  // namespace desk::http
