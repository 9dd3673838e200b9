#include "http/reply.hpp"

namespace desk::http {

Reply jsonReply(unsigned status, const json::Value& payload) {
  return jsonTextReply(status, json::encode(payload));
}

Reply jsonTextReply(unsigned status, std::string payload) {
  Reply reply;
  reply.status = status;
  reply.contentType = "application/json";
  reply.body = std::move(payload);
  reply.body += '\n';
  return reply;
}

Reply okReply() {
  return jsonReply(200, json::Map{{"ok", true}});
}

Reply errorReply(unsigned status, std::string_view message) {
  return jsonReply(status, json::Map{{"error", message}});
}

}  // namespace desk::http
