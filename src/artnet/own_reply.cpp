#include "artnet/own_reply.hpp"

#include "net/cards.hpp"
#include "wire/artpoll_reply_builder.hpp"

namespace desk::artnet {

bool isOwnReply(const wire::PollReply& reply) {
  if (!wire::isDeskPollReply(reply)) return false;
  platform::NetworkCard card;
  return !net::interfaceByIP(reply.ip, card);
}

}  // namespace desk::artnet
