#include "http/front.hpp"
#include "http/reply.hpp"
#include "http/reply_head.hpp"
#include "http/server.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace desk::http {
namespace {

const unsigned char indexBytes[] = {'<', 'p', '>'};
const EmbeddedFile files[] = {{"assets/index.html", indexBytes, sizeof indexBytes}};

std::string header(const Reply& reply, std::string_view name) {
  if (name == "Content-Type") return std::string(reply.contentType);
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return value;
  }
  if (reply.cors) {
    for (const auto& [key, value] : corsFields) {
      if (key == name) return std::string(value);
    }
  }
  return "(none)";
}

Front testFront() {
  std::vector<Route> routes = {
      {"/any", {}, "", [](const Request&) { return okReply(); }, Access::anyOrigin, Work::quick},
      {"/post", {"POST"}, "Jen POST.", [](const Request&) { return okReply(); }, Access::anyOrigin, Work::blocking},
      {"/both",
       {"GET", "PUT"},
       "Čtení nebo zápis.",
       [](const Request&) { return okReply(); },
       Access::pageOnly,
       Work::waiting},
      {"/throws",
       {},
       "",
       [](const Request&) -> Reply { throw std::runtime_error("boom"); },
       Access::anyOrigin,
       Work::quick},
      {"/no-memory", {}, "", [](const Request&) -> Reply { throw std::bad_alloc(); }, Access::anyOrigin, Work::quick},
      {"/throws-int", {}, "", [](const Request&) -> Reply { throw 7; }, Access::anyOrigin, Work::quick},
  };
  return Front(std::move(routes), *StaticTree::open(files, 1, "assets"));
}

Request requestFor(std::string method, std::string path) {
  Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  return request;
}

TEST(Front, MethodsOfTheTable) {
  const Front front = testFront();
  struct Case {
    const char* method;
    const char* path;
    unsigned status;
    const char* allow;
    const char* body;
  };
  const Case cases[] = {
      {"DELETE", "/any", 200, "(none)", "{\"ok\":true}\n"},
      {"POST", "/post", 200, "(none)", "{\"ok\":true}\n"},
      {"GET", "/post", 405, "POST", "{\"error\":\"Jen POST.\"}\n"},
      {"post", "/post", 405, "POST", "{\"error\":\"Jen POST.\"}\n"},
      {"HEAD", "/both", 405, "GET, PUT", "{\"error\":\"Čtení nebo zápis.\"}\n"},
      {"PUT", "/both", 200, "(none)", "{\"ok\":true}\n"},
      {"OPTIONS", "/post", 204, "(none)", ""},
      {"BREW", "/", 200, "(none)", "<p>"},
  };
  for (const auto& c : cases) {
    const Reply reply = front.respond(requestFor(c.method, c.path), front.find(c.path));
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(header(reply, "Allow"), c.allow) << c.method << " " << c.path;
    EXPECT_EQ(reply.body, c.body) << c.method << " " << c.path;
    EXPECT_EQ(header(reply, "Access-Control-Allow-Origin"), "*") << c.method << " " << c.path;
  }
}

TEST(Front, HandlersThatThrowGiveTheInternalError) {
  const Front front = testFront();
  for (const char* path : {"/throws", "/no-memory", "/throws-int"}) {
    Reply reply;
    EXPECT_NO_THROW(reply = front.respond(requestFor("GET", path), front.find(path))) << path;
    EXPECT_EQ(reply.status, 500u) << path;
    EXPECT_EQ(reply.body, "{\"error\":\"Vnitřní chyba programu.\"}\n") << path;
    EXPECT_EQ(header(reply, "Content-Type"), "application/json") << path;
    EXPECT_EQ(header(reply, "Access-Control-Allow-Origin"), "*") << path;
  }
}

// Refusals never reach a handler, so they are answered in place.
TEST(Front, WhereRepliesAreMade) {
  const Front front = testFront();
  Request foreign = requestFor("PUT", "/both");
  foreign.origin = "https://elsewhere.example";
  struct Case {
    Request request;
    Work work;
  };
  const Case cases[] = {
      {requestFor("POST", "/post"), Work::blocking},
      {requestFor("GET", "/post"), Work::quick},
      {requestFor("OPTIONS", "/post"), Work::quick},
      {requestFor("PUT", "/both"), Work::waiting},
      {foreign, Work::quick},
      {requestFor("GET", "/js/missing.js"), Work::quick},
  };
  for (const auto& c : cases) {
    const auto verdict = front.judge(c.request, front.find(c.request.path));
    EXPECT_EQ(verdict.work, c.work) << c.request.method << " " << c.request.path;
  }
}

TEST(Front, OverloadedReply) {
  const Reply reply = testFront().overloaded();
  EXPECT_EQ(reply.status, 503u);
  EXPECT_EQ(reply.body, "{\"error\":\"Program je přetížený, zkus to znovu.\"}\n");
  EXPECT_EQ(header(reply, "Access-Control-Allow-Origin"), "*");
}

TEST(Server, ConnectionCapFitsTheDescriptorLimit) {
  EXPECT_EQ(connectionCapFor(1u << 20), 4096u);
  // 64 descriptors for the listener, files and UDP; 64 for the room past the cap.
  EXPECT_EQ(connectionCapFor(4224), 4096u);
  EXPECT_EQ(connectionCapFor(4223), 4095u);
  EXPECT_EQ(connectionCapFor(1024), 896u);
  EXPECT_EQ(connectionCapFor(100), 25u);
}

}  // namespace
}  // namespace desk::http
