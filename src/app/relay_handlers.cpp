#include "app/handlers.hpp"
#include "http/reply.hpp"
#include "json/read_json.hpp"
#include "net/ipv4.hpp"
#include "relay/relay.hpp"
#include "texts/texts.hpp"
#include "wire/frame_message.hpp"

#include <boost/json/monotonic_resource.hpp>

#include <variant>

namespace desk::app {
namespace {

unsigned statusOf(const relay::RelayOutcome& outcome) {
  switch (outcome.result) {
    case relay::RelayResult::sent: return 200;
    case relay::RelayResult::refused: return 400;
    case relay::RelayResult::nothingSent: return 502;
  }
  return 500;
}

// What /send answers for one packet, and /send-frame for each of its packets.
// Records with their keys in ascending order: the bytes of a map, unsorted.
json::Value replyOf(const relay::RelayOutcome& outcome) {
  if (outcome.result != relay::RelayResult::sent) return json::Map{{"error", outcome.error}};
  const auto length = static_cast<std::int64_t>(outcome.length);
  const auto port = static_cast<std::int64_t>(outcome.port);
  if (outcome.multicast) {
    return json::Record{
        {"destination", net::dotted(outcome.sentTo.front())}, {"length", length}, {"port", port}, {"sent", true}};
  }
  json::Array sent;
  sent.reserve(outcome.sentTo.size());
  for (const auto& ip : outcome.sentTo) sent.emplace_back(net::dotted(ip));
  return json::Record{{"destinations", std::move(sent)}, {"length", length}, {"port", port}, {"sent", true}};
}

}  // namespace

http::Reply send(const http::Request& request) {
  // One packet's request fits here; a larger one goes on to the heap.
  unsigned char room[4096];
  boost::json::monotonic_resource memory(room, sizeof room);
  const auto value = json::firstValue(request.body, request.bodyCut, &memory);
  const auto decoded = value ? relay::decodeSendRequest(*value) : std::nullopt;
  if (!decoded) return http::errorReply(400, texts::sendUnreadable);
  const auto outcome = relay::relayRequest(*decoded);
  return http::jsonReply(statusOf(outcome), replyOf(outcome));
}

http::Reply sendFrame(const http::Request& request) {
  const auto value = json::firstValue(request.body, request.bodyCut);
  const auto* items = value ? value->if_array() : nullptr;
  if (items == nullptr) return http::errorReply(400, texts::sendUnreadable);
  if (items->size() > wire::framePacketsMax) return http::errorReply(400, texts::frameTooLarge);
  json::Array results;
  results.reserve(items->size());
  relay::RelayOutcome unreadable;
  unreadable.error = texts::sendUnreadable;
  for (const auto& item : *items) {
    const auto decoded = relay::decodeSendRequest(item);
    const auto outcome = decoded ? relay::relayRequest(*decoded) : unreadable;
    results.emplace_back(json::Map{{"reply", replyOf(outcome)}, {"status", statusOf(outcome)}});
  }
  return http::jsonReply(200, std::move(results));
}

http::SocketReply outputFrame(std::string_view message) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  const auto read = wire::readFrameMessage(bytes);
  if (const auto* broken = std::get_if<wire::FrameMessageError>(&read)) return {"", std::string(broken->reason)};
  const auto& frame = std::get<wire::FrameMessage>(read);

  json::Array errors;
  std::int64_t sent = 0;
  for (std::size_t index = 0; index < frame.packets.size(); ++index) {
    const auto outcome = relay::relayFramePacket(frame.packets[index]);
    if (outcome.result == relay::RelayResult::sent) {
      ++sent;
    } else {
      errors.emplace_back(json::Map{{"error", outcome.error}, {"packet", index}});
    }
  }
  return {json::encode(json::Map{{"errors", std::move(errors)}, {"frame", frame.frame}, {"sent", sent}}), ""};
}

http::Reply outputSocketOnly(const http::Request&) {
  return http::errorReply(426, texts::outputIsWebSocket);
}

}  // namespace desk::app
