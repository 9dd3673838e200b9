#include "http/reply_head.hpp"

#include <boost/beast/http/status.hpp>

#include <charconv>

namespace desk::http {
namespace {

void appendNumber(std::string& out, std::size_t number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

void appendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

// The CORS fields as one text, made once: they go on every reply.
std::string_view corsText() {
  static const std::string text = [] {
    std::string fields;
    for (const auto& [name, value] : corsFields) appendField(fields, name, value);
    return fields;
  }();
  return text;
}

std::string_view bodyOf(const Reply& reply) {
  return reply.sharedBody ? std::string_view(*reply.sharedBody) : std::string_view(reply.body);
}

}  // namespace

void appendHead(std::string& out, const Reply& reply, const ReplyForm& form) {
  out += form.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  appendNumber(out, reply.status);
  out += ' ';
  out += boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(reply.status));
  out += "\r\n";
  if (reply.cors) out += corsText();
  if (!reply.contentType.empty()) appendField(out, "Content-Type", reply.contentType);
  for (const auto& [name, value] : reply.headers) appendField(out, name, value);
  // HTTP/1.1 keeps a connection unless told; HTTP/1.0 closes it unless told.
  if (form.version == 10 && form.keepAlive) appendField(out, "Connection", "keep-alive");
  if (form.version != 10 && !form.keepAlive) appendField(out, "Connection", "close");
  if (reply.status != 204) {
    out += "Content-Length: ";
    appendNumber(out, bodyOf(reply).size());
    out += "\r\n";
  }
  out += "\r\n";
}

std::string_view bodyOnWire(const Reply& reply, const ReplyForm& form) {
  if (reply.status == 204 || form.headOnly) return {};
  return bodyOf(reply);
}

std::string wholeReply(const Reply& reply, const ReplyForm& form) {
  std::string text;
  appendHead(text, reply, form);
  text += bodyOnWire(reply, form);
  return text;
}

}  // namespace desk::http
