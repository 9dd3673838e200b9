#include "http/websocket.hpp"

#include "log/log.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <exception>
#include <memory>
#include <string>

namespace desk::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ws = boost::beast::websocket;

constexpr std::string_view internalError = "internal error";

class Socket : public std::enable_shared_from_this<Socket> {
 public:
  Socket(beast::tcp_stream stream, bhttp::request<bhttp::empty_body> upgrade, const MessageHandler& messages,
         const SocketEnded& ended, asio::thread_pool& work, std::atomic<std::size_t>& open)
      : stream_(std::move(stream)),
        upgrade_(std::move(upgrade)),
        messages_(messages),
        ended_(ended),
        work_(work),
        open_(open) {
    ++open_;
    link_.id = ++lastId;
  }
  ~Socket() {
    --open_;
    if (ended_) asio::post(work_, [ended = ended_, id = link_.id] { ended(id); });
  }

  void start(const SocketLimits& limits) {
    beast::get_lowest_layer(stream_).expires_never();
    ws::stream_base::timeout timeout{};
    timeout.handshake_timeout = limits.handshake;
    timeout.idle_timeout = limits.idle;
    timeout.keep_alive_pings = true;
    stream_.set_option(timeout);
    stream_.read_message_max(limits.messageMax);
    stream_.auto_fragment(false);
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

 private:
  void read() {
    stream_.async_read(buffer_,
                       [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
  }

  void onRead(beast::error_code error) {
    if (error == ws::error::closed || error == asio::error::operation_aborted || closing_) return;
    if (error == ws::error::message_too_big) return log::event("output socket closed: message over the limit");
    if (error == beast::error::timeout) return log::event("output socket closed: the peer stopped answering pings");
    if (error) return log::event("output socket ended: " + error.message());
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
    if (!reply_.closeReason.empty()) {
      const auto code =
          reply_.closeReason == internalError ? ws::close_code::internal_error : ws::close_code::policy_error;
      return close(code, reply_.closeReason);
    }
    stream_.text(true);
    stream_.async_write(asio::buffer(reply_.text), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return log::event("output socket ended while answering: " + error.message());
      self->read();
    });
  }

  // Logs why, then closes with that reason (it names no packet content).
  void close(ws::close_code code, const std::string& reason) {
    if (closing_) return;
    closing_ = true;
    log::event("output socket closed: " + reason);
    stream_.async_close(ws::close_reason(code, reason), [self = shared_from_this()](beast::error_code) {});
  }

  ws::stream<beast::tcp_stream> stream_;
  bhttp::request<bhttp::empty_body> upgrade_;
  const MessageHandler& messages_;
  const SocketEnded& ended_;
  asio::thread_pool& work_;
  std::atomic<std::size_t>& open_;
  beast::flat_buffer buffer_;
  SocketReply reply_;
  SocketLink link_;
  bool closing_ = false;  // a close has begun: nothing more is read or written
  static inline std::atomic<std::uint64_t> lastId{0};
};

}  // namespace

void openSocket(beast::tcp_stream stream, bhttp::request<bhttp::empty_body> upgrade, const MessageHandler& messages,
                const SocketEnded& ended, asio::thread_pool& work, std::atomic<std::size_t>& open,
                SocketLimits limits) {
  std::make_shared<Socket>(std::move(stream), std::move(upgrade), messages, ended, work, open)->start(limits);
}

}  // namespace desk::http
