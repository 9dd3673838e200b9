#include "http/connection.hpp"

#include "http/capped_body.hpp"
#include "http/deadline.hpp"
#include "http/reply_head.hpp"
#include "http/websocket.hpp"
#include "log/log.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace desk::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Parser = bhttp::request_parser<CappedBody>;

// Discovery runs and open file dialogs at once; more are refused with the 503.
constexpr int maxWaiting = 6;
constexpr std::size_t headerLimit = 64 * 1024;
// Room for a whole /send-frame body per read; a small buffer would take a
// system call per few hundred bytes of body.
constexpr std::size_t readBufferSize = 64 * 1024;
// What a connection can read at once from the start: a whole /send request.
constexpr std::size_t firstBufferSize = 4 * 1024;
// What is read and thrown away after a reply that closes the connection, so
// that closing does not reset it under the reply.
constexpr std::size_t drainLimit = 4 * 1024 * 1024;
constexpr auto drainTime = std::chrono::seconds(2);
// How long a connection past the cap may take to send its request head.
constexpr auto pastCapTime = std::chrono::seconds(1);
constexpr std::size_t pastCapHeaderLimit = 8 * 1024;

// What a handler sees of a request's head.
Request headOf(const bhttp::request_header<>& header) {
  Request request;
  request.method = std::string(header.method_string());
  const std::string_view target = header.target();
  request.path = std::string(target.substr(0, target.find('?')));
  if (const auto host = header.find(bhttp::field::host); host != header.end())
    request.host = std::string(host->value());
  if (const auto origin = header.find(bhttp::field::origin); origin != header.end())
    request.origin = std::string(origin->value());
  return request;
}

// One connection: reads a request, has it answered, writes the reply, and
// either waits for the next request or closes. Exactly one operation is in
// flight at a time, so the members need no lock.
//
// The request is parsed as it is read, and its reply is written straight
// into the socket when the loop's ready work is done: a quick request costs
// one read and one write.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Socket socket, Connections& server) : socket_(std::move(socket)), server_(server) { ++server_.open; }
  ~Connection() { --server_.open; }

  void start() {
    beast::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    // A write is tried in place; a full send buffer must not hold the I/O thread.
    socket_.non_blocking(true, ignored);
    buffer_.reserve(firstBufferSize);
    nextRequest();
  }

  // A time limit passed: whatever was under way ends with the connection.
  void deadlinePassed() {
    timedOut_ = true;
    close();
  }

 private:
  void nextRequest() {
    parser_.emplace();
    parser_->header_limit(headerLimit);
    parser_->body_limit(boost::none);  // the route's own limit applies in CappedBody
    request_ = Request{};
    route_ = nullptr;
    headerDone_ = false;
    deadline_.limit(server_.limits.idle);
    parse();
  }

  // Hands what has been read to the parser, and reads more while it needs more.
  void parse() {
    while (buffer_.size() != 0) {
      beast::error_code error;
      const std::size_t used = parser_->put(buffer_.data(), error);
      buffer_.consume(used);
      if (error == bhttp::error::need_more) break;
      if (error) return broke(error);
      if (!headerDone_ && parser_->is_header_done()) {
        headerDone_ = true;
        if (!onHeader()) return;
      }
      if (parser_->is_done()) return dispatch();
      if (used == 0) break;
    }
    socket_.async_read_some(
        buffer_.prepare(beast::read_size(buffer_, readBufferSize)),
        [self = shared_from_this()](beast::error_code error, std::size_t got) { self->onRead(error, got); });
  }

  void onRead(beast::error_code error, std::size_t got) {
    buffer_.commit(got);
    if (timedOut_) return close();
    if (error == asio::error::eof && parser_->got_some()) parser_->put_eof(error);
    if (error) return broke(error);
    parse();
  }

  // Reading failed: a request whose head came is answered as one whose body
  // cannot be decoded (past its time limit it is closed already); otherwise
  // the connection ends.
  void broke(beast::error_code error) {
    if (!headerDone_ || timedOut_) return close();
    if (error != bhttp::error::body_limit) request_.bodyBroken = true;
    dispatch();
  }

  // The head is in: true when the body is read here, false when the request
  // has left this path (a socket, a 100 Continue first).
  bool onHeader() {
    const auto& header = parser_->get();
    request_ = headOf(header);
    route_ = server_.front.find(request_.path);
    if (route_ != nullptr && route_->messages && boost::beast::websocket::is_upgrade(header)) {
      upgrade(*route_);
      return false;
    }
    parser_->get().body().limit = server_.front.bodyLimit(route_);
    if (parser_->is_done()) return true;

    const auto length = parser_->content_length();
    buffer_.reserve(std::min<std::uint64_t>(readBufferSize, length.value_or(readBufferSize)));
    parser_->eager(true);
    deadline_.limit(server_.limits.body);
    if (beast::iequals(header[bhttp::field::expect], "100-continue")) {
      continueText_ = header.version() == 10 ? "HTTP/1.0 100 Continue\r\n\r\n" : "HTTP/1.1 100 Continue\r\n\r\n";
      deadline_.limit(server_.limits.write);
      asio::async_write(socket_, asio::buffer(continueText_),
                        [self = shared_from_this()](beast::error_code failed, std::size_t) {
                          if (failed) return self->close();
                          self->deadline_.limit(self->server_.limits.body);
                          self->parse();
                        });
      return false;
    }
    return true;
  }

  // A WebSocket route: the same checks as any request, then the socket leaves
  // this connection for good.
  void upgrade(const Route& route) {
    auto refused = server_.front.judge(request_, &route).refusal;
    if (!refused && !takeSocketPlace()) refused = server_.front.overloaded();
    if (refused) return send(std::move(*refused), false);
    bhttp::request<bhttp::empty_body> request{std::move(parser_->get().base())};
    deadline_.stop();
    beast::error_code ignored;
    socket_.non_blocking(false, ignored);
    openSocket(tcp::socket(std::move(socket_)), std::move(request), route.messages, route.socketEnded, server_.output,
               server_.open, server_.sockets);
  }

  // Counts the socket about to open; false when the sockets' cap is reached.
  bool takeSocketPlace() {
    const std::size_t maxSockets = SocketLimits{}.maxSockets;
    if (server_.sockets.fetch_add(1) < maxSockets) return true;
    --server_.sockets;
    log::event("answered 503: " + std::to_string(maxSockets) + " output sockets are open");
    return false;
  }

  void dispatch() {
    // A handler may take minutes (a file dialog); only reading and writing are timed.
    deadline_.lift();
    auto& body = parser_->get().body();
    request_.bodyCut = body.cut;
    // A body that broke off is treated like one that cannot be decoded.
    if (request_.bodyBroken) body.text.clear();
    request_.body = std::move(body.text);
    body.text = {};

    auto verdict = server_.front.judge(request_, route_);
    if (verdict.refusal) return send(std::move(*verdict.refusal));
    switch (verdict.work) {
      case Work::quick: return send(server_.front.answer(request_, route_));
      case Work::blocking:
        asio::post(server_.blocking, [self = shared_from_this()] { self->answerElsewhere(); });
        return;
      case Work::waiting:
        if (server_.waiting.fetch_add(1) >= maxWaiting) {
          --server_.waiting;
          log::event("answered 503: " + std::to_string(maxWaiting) + " waiting requests run already");
          return send(server_.front.overloaded());
        }
        try {
          std::thread([self = shared_from_this()] {
            self->answerElsewhere();
            --self->server_.waiting;
          }).detach();
        } catch (const std::exception& error) {
          --server_.waiting;
          log::event(std::string("no thread for a waiting request: ") + error.what());
          send(server_.front.overloaded());
        }
        return;
    }
  }

  // Runs the handler off the I/O threads and hands the reply back to them.
  void answerElsewhere() {
    auto reply = std::make_shared<Reply>(server_.front.answer(request_, route_));
    server_.front.finish(*reply, request_);
    asio::post(socket_.get_executor(), [self = shared_from_this(), reply] { self->send(std::move(*reply)); });
  }

  // `mayKeep` false closes the connection after the reply whatever the request asked.
  void send(Reply reply, bool mayKeep = true) {
    reply_ = std::move(reply);
    mayKeep_ = mayKeep;
    auto& waiting = repliesToWrite();
    if (waiting.empty()) asio::post(socket_.get_executor(), writeWaitingReplies);
    waiting.push_back(shared_from_this());
  }

  // Replies are written together, once the loop's other ready work is done. A
  // client thread woken by the first reply then finds the next ones there
  // when it looks, instead of being woken for each: waking a thread costs
  // more than the writes. The list is the I/O thread's own.
  static std::vector<std::shared_ptr<Connection>>& repliesToWrite() {
    thread_local std::vector<std::shared_ptr<Connection>> waiting;
    return waiting;
  }

  static void writeWaitingReplies() {
    thread_local std::vector<std::shared_ptr<Connection>> batch;
    batch.swap(repliesToWrite());
    for (const auto& connection : batch) connection->write();
    batch.clear();
  }

  void write() {
    // The handler ran on this thread, so a reply that waited is finished here.
    server_.front.finish(reply_, request_);
    keepAlive_ = mayKeep_ && parser_->keep_alive() && parser_->is_done() && !request_.bodyBroken;
    afterSent_ = std::move(reply_.afterSent);
    const ReplyForm form{parser_->get().version(), keepAlive_, request_.method == "HEAD"};
    head_.clear();
    appendHead(head_, reply_, form);
    body_ = bodyOnWire(reply_, form);

    const std::array<asio::const_buffer, 2> pieces{asio::buffer(head_), asio::buffer(body_.data(), body_.size())};
    // Most replies fit the socket's send buffer: written here and now.
    beast::error_code error;
    const std::size_t written = socket_.write_some(pieces, error);
    if (error == asio::error::would_block || error == asio::error::try_again) error = {};
    if (error || written == head_.size() + body_.size()) return onWritten(error);
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(pieces);
    rest.consume(written);
    deadline_.limit(server_.limits.write);
    asio::async_write(socket_, rest,
                      [self = shared_from_this()](beast::error_code failed, std::size_t) { self->onWritten(failed); });
  }

  void onWritten(beast::error_code error) {
    reply_ = Reply{};  // lets go of a shared snapshot at once
    if (afterSent_) {
      auto after = std::move(afterSent_);
      afterSent_ = nullptr;
      after();
    }
    if (error) return close();
    if (!keepAlive_) return linger();
    // The next request is read after the loop's other ready work: a client
    // sends it only once it has this reply, so reading at once would nearly
    // always find nothing and cost a system call. Requests sent ahead are
    // answered one loop turn each, not in one deep call.
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->nextRequest(); });
  }

  // Says it is done, then reads what the client still sends (a body past its
  // limit) for a short while, so that the close does not reset the reply.
  void linger() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.consume(buffer_.size());
    deadline_.limit(drainTime);
    drain();
  }

  void drain() {
    socket_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](beast::error_code error, std::size_t got) {
                              self->drained_ += got;
                              if (error || self->timedOut_ || self->drained_ >= drainLimit) return self->close();
                              self->drain();
                            });
  }

  void close() {
    deadline_.stop();
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  Socket socket_;
  Connections& server_;
  Deadline<Connection> deadline_{*this, socket_.get_executor()};  // of the operation under way
  bool timedOut_ = false;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;     // the request being read
  bool headerDone_ = false;          // its head is in `request_`
  Request request_;                  // what the handler sees of it
  const Route* route_ = nullptr;     // its route; nullptr for the static tree
  std::string_view continueText_;    // "100 Continue", when asked for
  Reply reply_;                      // the reply being written
  std::string head_;                 // its head, as written
  std::string_view body_;            // its body, as written
  std::function<void()> afterSent_;  // what the reply asks for once written
  bool mayKeep_ = true;              // false: closed after the reply whatever was asked
  bool keepAlive_ = false;
  std::size_t drained_ = 0;
};

// A connection beyond the cap. Within the room past it, its request head is
// read for a moment: the routes that keep the desk alive are answered, the
// rest get the short 503. Beyond that room every connection gets the 503
// unread. Either way it is closed after the reply.
class Refusal : public std::enable_shared_from_this<Refusal> {
 public:
  Refusal(Socket socket, Connections& server, bool mayAnswer)
      : socket_(std::move(socket)), server_(server), mayAnswer_(mayAnswer) {
    ++server_.open;
  }
  ~Refusal() { --server_.open; }

  void start() {
    if (!mayAnswer_) return write(asio::buffer(server_.overloadedText));
    parser_.header_limit(pastCapHeaderLimit);
    readingHead_ = true;
    deadline_.limit(pastCapTime);
    bhttp::async_read_header(
        socket_, buffer_, parser_,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHeader(error); });
  }

  // A head that did not come in time gets the 503; a reply that is not taken
  // in time ends the connection.
  void deadlinePassed() {
    beast::error_code ignored;
    if (readingHead_) {
      socket_.cancel(ignored);
    } else {
      socket_.close(ignored);
    }
  }

 private:
  void onHeader(beast::error_code error) {
    readingHead_ = false;
    if (!error) {
      const Request request = headOf(parser_.get());
      const Route* route = server_.front.find(request.path);
      if (server_.front.answeredPastCap(route)) {
        reply_ = wholeReply(server_.front.respond(request, route),
                            {parser_.get().version(), false, request.method == "HEAD"});
        return write(asio::buffer(reply_));
      }
    }
    write(asio::buffer(server_.overloadedText));
  }

  // The reply and the drain after it share one limit.
  void write(asio::const_buffer text) {
    deadline_.limit(drainTime);
    asio::async_write(socket_, text,
                      [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
  }

  void onWritten(beast::error_code error) {
    if (error) return close();
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->close();
      self->drain();
    });
  }

  void close() {
    deadline_.stop();
    beast::error_code ignored;
    socket_.close(ignored);
  }

  Socket socket_;
  Connections& server_;
  const bool mayAnswer_;
  Deadline<Refusal> deadline_{*this, socket_.get_executor()};  // of the request head, then of the reply
  bool readingHead_ = false;
  beast::flat_buffer buffer_;
  Parser parser_;
  std::string reply_;
  std::array<char, 1024> sink_;
};

}  // namespace

Connections::Connections(const Front& front, ServerLimits limits)
    : front(front), limits(limits), overloadedText(wholeReply(front.overloaded(), {11, false, false})) {}

void serveConnection(Socket socket, Connections& connections) {
  std::make_shared<Connection>(std::move(socket), connections)->start();
}

void refuseConnection(Socket socket, Connections& connections, bool mayAnswer) {
  std::make_shared<Refusal>(std::move(socket), connections, mayAnswer)->start();
}

}  // namespace desk::http
