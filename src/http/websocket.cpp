#include "http/websocket.hpp"

#include "log/log.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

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
// How long a close may wait for the peer's answer before the connection is dropped.
constexpr auto closeGrace = std::chrono::seconds(5);

class Socket;

// The rate policy of the socket's TCP stream, used only to learn when bytes
// arrive: Beast's reads say nothing of a message until its payload comes, and
// a frame header alone can be trickled.
class ByteWatch {
 public:
  explicit ByteWatch(Socket* socket) : socket_(socket) {}

 private:
  friend class boost::beast::rate_policy_access;
  std::size_t available_read_bytes() const noexcept { return std::numeric_limits<std::size_t>::max(); }
  std::size_t available_write_bytes() const noexcept { return std::numeric_limits<std::size_t>::max(); }
  void transfer_read_bytes(std::size_t bytes);
  void transfer_write_bytes(std::size_t) noexcept {}
  void on_timer() noexcept {}

  Socket* socket_;  // owns the stream that owns this policy
};

using WatchedStream = beast::basic_stream<tcp, asio::any_io_executor, ByteWatch>;

class Socket : public std::enable_shared_from_this<Socket> {
 public:
  Socket(beast::tcp_stream stream, bhttp::request<bhttp::empty_body> upgrade, const MessageHandler& messages,
         const SocketEnded& ended, asio::thread_pool& work, std::atomic<std::size_t>& open,
         std::atomic<std::size_t>& sockets, const SocketLimits& limits)
      : stream_(ByteWatch(this), stream.release_socket()),
        upgrade_(std::move(upgrade)),
        messages_(messages),
        ended_(ended),
        work_(work),
        open_(open),
        sockets_(sockets),
        limits_(limits),
        deadline_(stream_.get_executor()) {
    ++open_;
    link_.id = ++lastId;
  }
  ~Socket() {
    --open_;
    --sockets_;
    if (!toldEnded_ && ended_) asio::post(work_, [ended = ended_, id = link_.id] { ended(id); });
  }

  void start() {
    ws::stream_base::timeout timeout{};
    timeout.handshake_timeout = limits_.handshake;
    timeout.idle_timeout = limits_.idle;
    timeout.keep_alive_pings = true;
    stream_.set_option(timeout);
    stream_.read_message_max(limits_.messageMax);
    stream_.auto_fragment(false);
    // A ping or pong between messages is no message: its bytes do not start the clock.
    stream_.control_callback([this](ws::frame_type kind, beast::string_view) {
      if (kind != ws::frame_type::close) {
        if (!payloadCame_) stopClock();
        return;
      }
      // The peer's close: told before the answering close leaves, so that a
      // page that waits for it never sends while this socket's output runs.
      stopClock();
      tellEnded();
    });
    link_.close = [weak = weak_from_this()](std::uint16_t code, std::string reason) {
      const auto self = weak.lock();
      if (!self) return;
      asio::post(self->stream_.get_executor(),
                 [self, code, reason = std::move(reason)] { self->close(static_cast<ws::close_code>(code), reason); });
    };
    stream_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code error) {
      if (error) return log::event("output socket: handshake failed: " + error.message());
      self->read();
    });
  }

  // Called for every read of the TCP stream; the first bytes of a message start its clock.
  void bytesCame() {
    if (messageStarted_ || closing_ || !reading_) return;
    messageStarted_ = true;
    deadline_.expires_after(limits_.message);
    deadline_.async_wait([self = shared_from_this(), started = ++clockRuns_](beast::error_code error) {
      if (error || started != self->clockRuns_ || !self->messageStarted_ || self->closing_) return;
      self->close(ws::close_code::policy_error,
                  "message not complete within " + std::to_string(self->limits_.message.count()) + " s");
    });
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
    ++clockRuns_;
    deadline_.cancel();
  }

  // The socket's route hears of its end once, as soon as it is known, not
  // when the last pending handler lets go of the socket.
  void tellEnded() {
    if (toldEnded_) return;
    toldEnded_ = true;
    if (ended_) ended_(link_.id);
  }

  void onReadSome(beast::error_code error, std::size_t got) {
    if (error) {
      // A pending message clock would keep the socket alive for its whole limit.
      stopClock();
      tellEnded();
    }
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
    asio::post(stream_.get_executor(), [self = shared_from_this(), reply = std::move(reply)]() mutable {
      self->reply_ = std::move(reply);
      self->send();
    });
  }

  void send() {
    buffer_.consume(buffer_.size());
    if (closing_) return;
    if (buffer_.capacity() > keptBuffer) buffer_ = beast::flat_buffer();
    if (!reply_.closeReason.empty()) {
      const auto code =
          reply_.closeReason == internalError ? ws::close_code::internal_error : ws::close_code::policy_error;
      return close(code, reply_.closeReason);
    }
    stream_.text(true);
    stream_.async_write(asio::buffer(reply_.text), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) {
        self->tellEnded();
        return log::event("output socket ended while answering: " + error.message());
      }
      self->reply_ = {};
      self->read();
    });
  }

  // Logs why, then closes with that reason (it names no packet content). A
  // peer that does not answer the close is dropped after a short while.
  void close(ws::close_code code, const std::string& reason) {
    if (closing_) return;
    closing_ = true;
    stopClock();
    tellEnded();
    log::event("output socket closed: " + reason);
    beast::get_lowest_layer(stream_).expires_after(closeGrace);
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
  SocketReply reply_;
  SocketLink link_;
  asio::steady_timer deadline_;  // the current message's time limit
  std::uint64_t clockRuns_ = 0;  // tells a stale deadline from the current one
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

void openSocket(beast::tcp_stream stream, bhttp::request<bhttp::empty_body> upgrade, const MessageHandler& messages,
                const SocketEnded& ended, asio::thread_pool& work, std::atomic<std::size_t>& open,
                std::atomic<std::size_t>& sockets, SocketLimits limits) {
  std::make_shared<Socket>(std::move(stream), std::move(upgrade), messages, ended, work, open, sockets, limits)
      ->start();
}

}  // namespace desk::http
