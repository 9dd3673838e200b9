#include "http/server.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace desk::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Parser = bhttp::request_parser<bhttp::buffer_body>;

constexpr std::size_t headerLimit = 64 * 1024;
constexpr std::size_t readBufferSize = 64 * 1024;
// What is read and thrown away of a body that went past its route's limit,
// so that closing the connection does not reset it under the reply.
constexpr std::size_t drainLimit = 4 * 1024 * 1024;

std::optional<std::string> headerValue(const Parser::value_type& header, bhttp::field field) {
  const auto found = header.find(field);
  if (found == header.end()) return std::nullopt;
  return std::string(found->value());
}

// Reads the body into `request.body`, up to `limit` bytes.
void readBody(tcp::socket& socket, beast::flat_buffer& buffer, Parser& parser, std::size_t limit, Request& request) {
  char chunk[16 * 1024];
  while (!parser.is_done()) {
    auto& body = parser.get().body();
    body.data = chunk;
    body.size = sizeof chunk;
    beast::error_code error;
    bhttp::read(socket, buffer, parser, error);
    if (error == bhttp::error::need_buffer) error = {};
    if (error) {
      request.bodyBroken = true;
      return;
    }
    const std::size_t got = sizeof chunk - parser.get().body().size;
    const std::size_t room = limit - request.body.size();
    request.body.append(chunk, std::min(got, room));
    if (got > room) {
      request.bodyCut = true;
      return;
    }
  }
}

void drainBody(tcp::socket& socket, beast::flat_buffer& buffer, Parser& parser) {
  char chunk[16 * 1024];
  std::size_t drained = 0;
  while (!parser.is_done() && drained < drainLimit) {
    parser.get().body().data = chunk;
    parser.get().body().size = sizeof chunk;
    beast::error_code error;
    bhttp::read(socket, buffer, parser, error);
    if (error && error != bhttp::error::need_buffer) return;
    drained += sizeof chunk - parser.get().body().size;
  }
}

void writeReply(tcp::socket& socket, Reply reply, unsigned version, bool keepAlive, bool headOnly) {
  bhttp::response<bhttp::string_body> response{static_cast<bhttp::status>(reply.status), version};
  for (auto& [name, value] : reply.headers) response.set(name, value);
  response.keep_alive(keepAlive);
  const std::size_t length = reply.body.size();
  if (reply.status == 204) {
    // No content: no body and no length either.
  } else if (headOnly) {
    response.content_length(length);
  } else {
    response.body() = std::move(reply.body);
    response.prepare_payload();
  }
  beast::error_code ignored;
  bhttp::write(socket, response, ignored);
}

void session(tcp::socket socket, const Front& front) {
  beast::error_code error;
  socket.set_option(tcp::no_delay(true), error);
  // Room for a whole frame of packets per read; a small buffer would take a
  // system call per few hundred bytes of body.
  beast::flat_buffer buffer;
  buffer.reserve(readBufferSize);
  for (;;) {
    Parser parser;
    parser.header_limit(headerLimit);
    parser.body_limit(boost::none);  // the route's own limit applies in readBody
    bhttp::read_header(socket, buffer, parser, error);
    if (error) break;

    const auto& header = parser.get();
    Request request;
    request.method = std::string(header.method_string());
    const std::string_view target = header.target();
    request.path = std::string(target.substr(0, target.find('?')));
    request.host = headerValue(header, bhttp::field::host);
    request.origin = headerValue(header, bhttp::field::origin);

    if (!parser.is_done() && beast::iequals(header[bhttp::field::expect], "100-continue")) {
      bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, header.version()};
      bhttp::write(socket, proceed, error);
      if (error) break;
    }
    readBody(socket, buffer, parser, front.bodyLimit(request.path), request);
    if (request.bodyBroken) break;

    const bool keepAlive = parser.keep_alive() && parser.is_done();
    writeReply(socket, front.respond(request), header.version(), keepAlive, request.method == "HEAD");
    if (!keepAlive) {
      drainBody(socket, buffer, parser);
      break;
    }
  }
  socket.shutdown(tcp::socket::shutdown_send, error);
  socket.close(error);
}

bool temporary(const boost::system::error_code& error) {
  namespace errc = boost::system::errc;
  return error == errc::connection_aborted || error == errc::too_many_files_open ||
         error == errc::too_many_files_open_in_system || error == errc::no_buffer_space ||
         error == errc::not_enough_memory || error == errc::interrupted;
}

}  // namespace

boost::system::error_code serve(tcp::acceptor& acceptor, const Front& front) {
  for (;;) {
    tcp::socket socket(acceptor.get_executor());
    boost::system::error_code error;
    acceptor.accept(socket, error);
    if (error) {
      if (!temporary(error)) return error;
      // Out of descriptors or memory: back off instead of spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::thread(session, std::move(socket), std::cref(front)).detach();
  }
}

}  // namespace desk::http
