#include "app/handlers.hpp"
#include "http/reply.hpp"
#include "json/read_json.hpp"
#include "json/value.hpp"
#include "net/ipv4.hpp"
#include "relay/relay.hpp"
#include "texts/texts.hpp"

#include <boost/json/monotonic_resource.hpp>

#include <memory>
#include <string>
#include <vector>

namespace desk::app {
namespace {

// Packets of one /send-frame request at most.
constexpr std::size_t sendFramePacketsMax = 1024;

unsigned statusOf(const relay::RelayOutcome& outcome) {
  switch (outcome.result) {
    case relay::RelayResult::sent: return 200;
    case relay::RelayResult::refused: return 400;
    case relay::RelayResult::nothingSent: return 502;
  }
  return 500;
}

// What /send answers for one packet, and /send-frame for each of its
// packets. It runs for every packet, so it is written as text straight away,
// keys in ascending order as a map writes them.
void appendReply(std::string& out, const relay::RelayOutcome& outcome) {
  if (outcome.result != relay::RelayResult::sent) {
    out += "{\"error\":";
    json::appendQuoted(out, outcome.error);
    out += '}';
    return;
  }
  // Dotted addresses need no escaping.
  if (outcome.multicast) {
    out += "{\"destination\":\"";
    out += net::dotted(outcome.sentTo.front());
    out += '"';
  } else {
    out += "{\"destinations\":[";
    for (std::size_t i = 0; i < outcome.sentTo.size(); ++i) {
      out += i == 0 ? "\"" : ",\"";
      out += net::dotted(outcome.sentTo[i]);
      out += '"';
    }
    out += ']';
  }
  out += ",\"length\":";
  out += std::to_string(outcome.length);
  out += ",\"port\":";
  out += std::to_string(outcome.port);
  out += ",\"sent\":true}";
}

}  // namespace

// /send's reply waits until the loop turn's datagrams have left together.
http::Reply send(const http::Request& request) {
  // One packet's request fits here; a larger one goes on to the heap.
  unsigned char room[4096];
  boost::json::monotonic_resource memory(room, sizeof room);
  const auto value = json::firstValue(request.body, request.bodyCut, &memory);
  const auto decoded = value ? relay::decodeSendRequest(*value) : std::nullopt;
  if (!decoded) return http::errorReply(400, texts::sendUnreadable);
  http::Reply reply;
  reply.finish = [packet = relay::queueRequest(*decoded)](http::Reply& done) {
    const auto& outcome = relay::settle(*packet);
    std::string text;
    text.reserve(96);
    appendReply(text, outcome);
    done = http::jsonTextReply(statusOf(outcome), std::move(text));
  };
  return reply;
}

http::Reply sendFrame(const http::Request& request) {
  const auto value = json::firstValue(request.body, request.bodyCut);
  const auto* items = value ? value->if_array() : nullptr;
  if (items == nullptr) return http::errorReply(400, texts::sendUnreadable);
  if (items->size() > sendFramePacketsMax) return http::errorReply(400, texts::frameTooLarge);
  // Every packet is queued first, so that the frame's datagrams leave together.
  std::vector<std::shared_ptr<relay::QueuedPacket>> packets;
  packets.reserve(items->size());
  for (const auto& item : *items) {
    const auto decoded = relay::decodeSendRequest(item);
    packets.push_back(decoded ? relay::queueRequest(*decoded) : nullptr);
  }
  relay::RelayOutcome unreadable;
  unreadable.error = texts::sendUnreadable;
  std::string results = "[";
  results.reserve(96 * items->size() + 2);
  for (const auto& packet : packets) {
    const auto& outcome = packet ? relay::settle(*packet) : unreadable;
    if (results.size() > 1) results += ',';
    results += "{\"reply\":";
    appendReply(results, outcome);
    results += ",\"status\":";
    results += std::to_string(statusOf(outcome));
    results += '}';
  }
  results += ']';
  return http::jsonTextReply(200, std::move(results));
}

http::Reply outputSocketOnly(const http::Request&) {
  return http::errorReply(426, texts::outputIsWebSocket);
}

}  // namespace desk::app
