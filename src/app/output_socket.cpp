#include "app/output_socket.hpp"

#include "json/value.hpp"
#include "relay/relay.hpp"
#include "wire/output_message.hpp"

#include <string>
#include <variant>
#include <vector>

namespace desk::app {
namespace {

std::string statusText(OutputDesk& desk, bool owner) {
  const auto s = desk.output.stats();
  const auto count = [](std::uint64_t n) { return static_cast<std::int64_t>(n); };
  return json::encode(json::Map{
      {"failedPerSecond", count(s.failedPerSecond)},
      {"fps", static_cast<std::int64_t>(s.fps)},
      {"framesPerSecond", count(s.framesPerSecond)},
      {"framesSent", count(s.framesSent)},
      {"framesSkipped", count(s.framesSkipped)},
      {"lastError", s.lastError},
      {"lastLabel", s.lastLabel},
      {"owner", owner},
      {"packetsFailed", count(s.packetsFailed)},
      {"packetsPerSecond", count(s.packetsPerSecond)},
      {"packetsSent", count(s.packetsSent)},
      {"running", s.running},
  });
}

}  // namespace

http::SocketReply outputMessage(OutputDesk& desk, const http::SocketLink& from, std::string_view message) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  const auto read = wire::readOutputMessage(bytes);
  if (const auto* broken = std::get_if<wire::OutputMessageError>(&read)) return {"", std::string(broken->reason)};
  const auto& m = std::get<wire::OutputMessage>(read);

  std::lock_guard lock(desk.handling);
  if (m.kind == wire::OutputMessageKind::claim) {
    desk.owners.claim(from.id, [close = from.close] { close(outputTakenCode, "output taken by another page"); });
    desk.output.setCid(m.cid);
    if (desk.claimed) desk.claimed(m.cid);
    return {statusText(desk, true), ""};
  }
  // A message that crossed its socket's close after another page claimed.
  if (!desk.owners.owns(from.id)) return {statusText(desk, false), ""};
  switch (m.kind) {
    case wire::OutputMessageKind::update: desk.output.apply(m.update); break;
    case wire::OutputMessageKind::start: desk.output.start(); break;
    case wire::OutputMessageKind::stop: desk.output.stop(); break;
    case wire::OutputMessageKind::burst: desk.output.burst(m.frames); break;
    case wire::OutputMessageKind::claim:
    case wire::OutputMessageKind::status: break;
  }
  return {statusText(desk, true), ""};
}

void outputSocketEnded(OutputDesk& desk, std::uint64_t id) {
  std::lock_guard lock(desk.handling);
  if (desk.owners.release(id)) desk.output.stop();
}

void sendOutputFrame(std::span<const output::Packet* const> frame, const wire::SourceSetting& source,
                     std::span<std::string_view> failures) {
  // The relay's policy, as for every packet that /send passes on; the
  // packets it lets through leave together.
  std::vector<relay::Delivery> deliveries;
  deliveries.reserve(frame.size());
  std::vector<std::size_t> packetOf;  // the frame's index of each planned packet
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const auto& packet = *frame[i];
    relay::Destinations asked;
    if (source.kind == wire::SourceKind::address) asked.source = source.address;
    asked.port = packet.port;
    asked.multicast = packet.multicast;
    asked.ips.assign(packet.to.begin(), packet.to.end());
    auto plan = relay::planDelivery(packet.bytes, asked);
    if (const auto* refused = std::get_if<std::string_view>(&plan)) {
      failures[i] = *refused;
      continue;
    }
    deliveries.push_back(std::move(std::get<relay::Delivery>(plan)));
    packetOf.push_back(i);
  }
  // Pointers into `deliveries` are taken once it no longer grows.
  std::vector<relay::PlannedPacket> planned;
  planned.reserve(deliveries.size());
  for (std::size_t k = 0; k < deliveries.size(); ++k) {
    const auto& bytes = frame[packetOf[k]]->bytes;
    planned.push_back({&deliveries[k], {reinterpret_cast<const char*>(bytes.data()), bytes.size()}});
  }
  relay::sendPackets(planned, [&](std::size_t index, relay::RelayOutcome outcome) {
    failures[packetOf[index]] = outcome.result == relay::RelayResult::sent ? std::string_view{} : outcome.error;
  });
}

}  // namespace desk::app
