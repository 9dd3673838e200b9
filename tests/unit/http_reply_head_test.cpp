#include "http/reply.hpp"
#include "http/reply_head.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace desk::http {
namespace {

constexpr const char* cors =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, PUT, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type, Accept\r\n"
    "Access-Control-Allow-Private-Network: true\r\n";

Reply withCors(Reply reply) {
  reply.cors = true;
  return reply;
}

Reply noContent() {
  Reply reply;
  reply.status = 204;
  return reply;
}

Reply sharedSnapshot() {
  Reply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.sharedBody = std::make_shared<const std::string>("<p>Žluťoučký</p>");
  reply.body = "never written";
  return reply;
}

TEST(ReplyHead, BytesOnTheWire) {
  struct Case {
    const char* name;
    Reply reply;
    ReplyForm form;
    std::string expected;
  };
  const Case cases[] = {
      {"kept HTTP/1.1 JSON",
       withCors(okReply()),
       {11, true, false},
       std::string("HTTP/1.1 200 OK\r\n") + cors +
           "Content-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"ok\":true}\n"},
      {"closing HTTP/1.1",
       errorReply(503, "Plno."),
       {11, false, false},
       "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
       "Content-Length: 18\r\n\r\n{\"error\":\"Plno.\"}\n"},
      {"kept HTTP/1.0",
       okReply(),
       {10, true, false},
       "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nConnection: keep-alive\r\nContent-Length: 12\r\n\r\n"
       "{\"ok\":true}\n"},
      {"closing HTTP/1.0",
       okReply(),
       {10, false, false},
       "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"ok\":true}\n"},
      {"no content: no length, no body",
       withCors(noContent()),
       {11, true, false},
       std::string("HTTP/1.1 204 No Content\r\n") + cors + "\r\n"},
      {"HEAD: the body's length only",
       okReply(),
       {11, true, true},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n"},
      {"shared bytes instead of the own body",
       sharedSnapshot(),
       {11, true, false},
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 20\r\n\r\n"
       "<p>Žluťoučký</p>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wholeReply(c.reply, c.form), c.expected) << c.name;
  }
}

TEST(ReplyHead, AppendsToWhatIsThere) {
  std::string out = "previous";
  appendHead(out, okReply(), {11, true, false});
  EXPECT_EQ(out.rfind("previousHTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(bodyOnWire(okReply(), {11, true, false}), "{\"ok\":true}\n");
}

}  // namespace
}  // namespace desk::http
