#pragma once
// A request body type for Beast's parser that keeps at most a route's limit
// of the body, and stops reading there. Memory grows with the bytes that
// actually arrive, not with what the Content-Length header promises.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

namespace desk::http {

struct CappedText {
  std::string text;
  std::size_t limit = 0;
  bool cut = false;  // more came than the limit
};

struct CappedBody {
  using value_type = CappedText;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& error) {
      if (length) body_.text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, body_.limit)));
      error = {};
    }

    template <class Buffers>
    std::size_t put(const Buffers& buffers, boost::beast::error_code& error) {
      std::size_t taken = 0;
      for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
           ++it) {
        const boost::asio::const_buffer piece(*it);
        const std::size_t room = body_.limit - body_.text.size();
        const std::size_t take = std::min(room, piece.size());
        body_.text.append(static_cast<const char*>(piece.data()), take);
        taken += take;
        if (take < piece.size()) {
          body_.cut = true;
          error = boost::beast::http::error::body_limit;
          return taken;
        }
      }
      error = {};
      return taken;
    }

    void finish(boost::beast::error_code& error) { error = {}; }

   private:
    value_type& body_;
  };
};

}  // namespace desk::http
