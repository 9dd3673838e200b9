#include "http/websocket.hpp"

#include "http/deadline.hpp"
#include "log/log.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <string>

namespace desk::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ws = boost::beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::string_view internalError = "internal error";
// What a socket keeps of its message buffer between messages; a larger one
// (after a large message) is given back.
constexpr std::size_t keptBuffer = 64 * 1024;
// Pushes that may wait unwritten: a page that reads slowly gets the newest
// state later rather than an ever longer queue.
constexpr std::size_t maxPushesWaiting = 4;
// How long a close may wait for the peer's answer before the connection is dropped.
constexpr auto closeGrace = std::chrono::seconds(5);

class WebSocket;

// A text message waiting to be written.
struct Unsent {
  std::string text;
  bool answer;  // to a message, not pushed
};

// The rate policy of the socket's TCP stream, used only to learn when bytes
// arrive: Beast's reads say nothing of a message until its payload comes, and
// a frame header alone can be trickled. The policy is the one hook Beast gives
// into the bytes read under a WebSocket; it keeps no time itself.
class ByteWatch {
 public:
  explicit ByteWatch(WebSocket* socket) : socket_(socket) {}

 private:
  friend class boost::beast::rate_policy_access;
  std::size_t available_read_bytes() const noexcept { return std::numeric_limits<std::size_t>::max(); }
  std::size_t available_write_bytes() const noexcept { return std::numeric_limits<std::size_t>::max(); }
  void transfer_read_bytes(std::size_t bytes);
  void transfer_write_bytes(std::size_t) noexcept {}
  void on_timer() noexcept {}

  WebSocket* socket_;  // owns the stream that owns this policy
};

using WatchedStream = beast::basic_stream<tcp, asio::any_io_executor, ByteWatch>;

class WebSocket : public std::enable_shared_from_this<WebSocket> {
 public:
  WebSocket(tcp::socket socket, bhttp::request<bhttp::empty_body> upgrade, const MessageHandler& messages,
            const SocketEnded& ended, asio::thread_pool& work, std::atomic<std::size_t>& open,
            std::atomic<std::size_t>& sockets, const SocketLimits& limits)
      : stream_(ByteWatch(this), std::move(socket)),
        upgrade_(std::move(upgrade)),
        messages_(messages),
        ended_(ended),
        work_(work),
        open_(open),
        sockets_(sockets),
        limits_(limits),
        deadline_(*this, stream_.get_executor()) {
    ++open_;
    link_.id = ++lastId;
  }
  ~WebSocket() {
    --open_;
    --sockets_;
    if (!toldEnded_ && ended_) asio::post(work_, [ended = ended_, id = link_.id] { ended(id); });
  }

  void start() {
    // Beast keeps the idle limit: it also sends the pings that keep an idle
    // page's socket open, which a deadline alone cannot. Every other limit is
    // the socket's deadline, as on every connection of the front.
    ws::stream_base::timeout timeout{};
    timeout.handshake_timeout = ws::stream_base::none();
    timeout.idle_timeout = limits_.idle;
    timeout.keep_alive_pings = true;
    stream_.set_option(timeout);
    stream_.read_message_max(limits_.messageMax);
    stream_.auto_fragment(false);
    stream_.control_callback([this](ws::frame_type kind, beast::string_view) {
      if (kind != ws::frame_type::close) {
        // A ping or pong between messages is no message: its bytes do not start the clock.
        if (!payloadCame_) stopClock();
        return;
      }
      // The peer's close: told before the answering close leaves, so that a
      // page that waits for it never sends while this socket's output runs.
      beginClose();
    });
    link_.push = [weak = weak_from_this()](std::string text) {
      const auto self = weak.lock();
      if (!self || self->pushesWaiting_ >= maxPushesWaiting) return false;
      ++self->pushesWaiting_;
      asio::post(self->stream_.get_executor(), [self, text = std::move(text)]() mutable {
        self->queue({std::move(text), false});
      });
      return true;
    };
    link_.close = [weak = weak_from_this()](std::uint16_t code, std::string reason) {
      const auto self = weak.lock();
      if (!self) return;
      asio::post(self->stream_.get_executor(),
                 [self, code, reason = std::move(reason)] { self->close(static_cast<ws::close_code>(code), reason); });
    };
    deadline_.limit(limits_.handshake);
    stream_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code error) {
      if (error) return log::event("output socket: handshake failed: " + error.message());
      self->deadline_.lift();
      self->read();
    });
  }

  // Called for every read of the TCP stream; the first bytes of a message start its clock.
  void bytesCame() {
    if (messageStarted_ || closing_ || !reading_) return;
    messageStarted_ = true;
    deadline_.limit(limits_.message);
  }

  // A message that did not come whole in time closes the socket; a handshake
  // or a close that the peer does not finish drops the connection.
  void deadlinePassed() {
    if (messageStarted_ && !closing_) {
      return close(ws::close_code::policy_error,
                   "message not complete within " + std::to_string(limits_.message.count()) + " s");
    }
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

 private:
  void read() {
    reading_ = true;
    payloadCame_ = false;
    readSome();
  }

  void readSome() {
    stream_.async_read_some(buffer_, 0, [self = shared_from_this()](beast::error_code error, std::size_t got) {
      self->onReadSome(error, got);
    });
  }

  void stopClock() {
    messageStarted_ = false;
    if (!closing_) deadline_.lift();
  }

  // The socket's route hears of its end once, as soon as it is known, not
  // when the last pending handler lets go of the socket.
  void tellEnded() {
    if (toldEnded_) return;
    toldEnded_ = true;
    if (ended_) ended_(link_.id);
  }

  void onReadSome(beast::error_code error, std::size_t got) {
    if (error) tellEnded();
    if (error == ws::error::closed || error == asio::error::operation_aborted || closing_) return;
    if (error == ws::error::message_too_big) return log::event("output socket closed: message over the limit");
    if (error == beast::error::timeout) return log::event("output socket closed: the peer stopped answering pings");
    if (error) return log::event("output socket ended: " + error.message());
    if (got > 0) payloadCame_ = true;
    if (!stream_.is_message_done()) return readSome();
    reading_ = false;
    stopClock();
    if (!stream_.got_binary()) return close(ws::close_code::bad_payload, "text message");
    // The buffer stays untouched until the answer is written.
    asio::post(work_, [self = shared_from_this()] { self->answer(); });
  }

  // Runs on the work pool.
  void answer() {
    SocketReply reply;
    try {
      const auto data = buffer_.cdata();
      reply = messages_(link_, {static_cast<const char*>(data.data()), data.size()});
    } catch (const std::exception& failure) {
      log::event(std::string("exception on the output socket: ") + failure.what());
      reply.closeReason = internalError;
    } catch (...) {
      log::event("exception on the output socket");
      reply.closeReason = internalError;
    }
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), reply = std::move(reply)]() mutable { self->answered(std::move(reply)); });
  }

  void answered(SocketReply reply) {
    buffer_.consume(buffer_.size());
    if (closing_) return;
    if (buffer_.capacity() > keptBuffer) buffer_ = beast::flat_buffer();
    if (!reply.closeReason.empty()) {
      const auto code =
          reply.closeReason == internalError ? ws::close_code::internal_error : ws::close_code::policy_error;
      return close(code, reply.closeReason);
    }
    queue({std::move(reply.text), true});
  }

  // Answers and pushes leave one at a time, in the order they came; the next
  // message is read once its answer is written.
  void queue(Unsent unsent) {
    if (closing_) {
      if (!unsent.answer) --pushesWaiting_;
      return;
    }
    outbox_.push_back(std::move(unsent));
    writeNext();
  }

  void writeNext() {
    if (writing_ || outbox_.empty() || closing_) return;
    writing_ = true;
    stream_.text(true);
    stream_.async_write(asio::buffer(outbox_.front().text),
                        [self = shared_from_this()](beast::error_code error, std::size_t) { self->written(error); });
  }

  void written(beast::error_code error) {
    writing_ = false;
    const bool answer = outbox_.front().answer;
    if (!answer) --pushesWaiting_;
    outbox_.pop_front();
    if (error) {
      tellEnded();
      return log::event("output socket ended while answering: " + error.message());
    }
    if (answer) read();
    writeNext();
  }

  // A close has begun, from either side: nothing more is read or written, the
  // route hears of the end now, and a peer that does not finish the close is
  // dropped after a short while.
  void beginClose() {
    if (closing_) return;
    closing_ = true;
    messageStarted_ = false;
    deadline_.limit(closeGrace);
    tellEnded();
  }

  // Logs why, then closes with that reason (it names no packet content).
  void close(ws::close_code code, const std::string& reason) {
    if (closing_) return;
    beginClose();
    log::event("output socket closed: " + reason);
    stream_.async_close(ws::close_reason(code, reason), [self = shared_from_this()](beast::error_code) {});
  }

  ws::stream<WatchedStream> stream_;
  bhttp::request<bhttp::empty_body> upgrade_;
  const MessageHandler& messages_;
  const SocketEnded& ended_;
  asio::thread_pool& work_;
  std::atomic<std::size_t>& open_;
  std::atomic<std::size_t>& sockets_;
  const SocketLimits limits_;
  beast::flat_buffer buffer_;
  std::deque<Unsent> outbox_;
  bool writing_ = false;
  std::atomic<std::size_t> pushesWaiting_{0};  // pushed, not yet written or dropped
  SocketLink link_;
  // Of the handshake, of the message being read, or of the close.
  Deadline<WebSocket, asio::any_io_executor> deadline_;
  bool reading_ = false;         // a message is being read (not answered)
  bool messageStarted_ = false;  // bytes of the current message have come
  bool payloadCame_ = false;     // some of its payload has come
  bool closing_ = false;         // a close has begun: nothing more is read or written
  bool toldEnded_ = false;       // `ended_` has run
  static inline std::atomic<std::uint64_t> lastId{0};
};

void ByteWatch::transfer_read_bytes(std::size_t bytes) {
  if (bytes > 0) socket_->bytesCame();
}

}  // namespace

void openSocket(tcp::socket socket, bhttp::request<bhttp::empty_body> upgrade, const MessageHandler& messages,
                const SocketEnded& ended, asio::thread_pool& work, std::atomic<std::size_t>& open,
                std::atomic<std::size_t>& sockets, SocketLimits limits) {
  std::make_shared<WebSocket>(std::move(socket), std::move(upgrade), messages, ended, work, open, sockets, limits)
      ->start();
}

}  // namespace desk::http
