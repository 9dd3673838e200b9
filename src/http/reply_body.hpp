#pragma once
// A reply body type for Beast's serializer: text of the reply's own, or bytes
// shared with whoever keeps them (the stored snapshot), written from where
// they lie. However many replies wait for a slow reader, shared bytes are
// held once.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace desk::http {

struct ReplyText {
  std::string own;
  std::shared_ptr<const std::string> shared;  // used instead of `own` when set

  std::string_view bytes() const { return shared ? std::string_view(*shared) : std::string_view(own); }
};

struct ReplyBody {
  using value_type = ReplyText;

  static std::uint64_t size(const value_type& body) { return body.bytes().size(); }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

    void init(boost::beast::error_code& error) { error = {}; }

    // The whole body in one piece; the serializer writes as much of it as the
    // socket takes at a time.
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& error) {
      error = {};
      if (given_) return boost::none;
      given_ = true;
      const auto bytes = body_.bytes();
      return std::make_pair(const_buffers_type(bytes.data(), bytes.size()), false);
    }

   private:
    const value_type& body_;
    bool given_ = false;
  };
};

}  // namespace desk::http
