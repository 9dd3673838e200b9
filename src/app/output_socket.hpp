#pragma once
// The output socket's level messages drive the service's one output, which
// only the newest page to claim it may change.

#include "http/route.hpp"
#include "output/output.hpp"
#include "output/ownership.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>

namespace desk::app {

// The close code of an owner whose output another page claimed.
inline constexpr std::uint16_t outputTakenCode = 4000;

struct OutputDesk {
  explicit OutputDesk(output::Output& out) : output(out) {}
  output::Output& output;
  output::Ownership owners;
  std::mutex handling;  // one level message at a time, whichever socket sent it
  // Told the CID of every claim, so that the monitor knows the desk's own stream.
  std::function<void(const wire::Cid&)> claimed;
};

http::SocketReply outputMessage(OutputDesk& desk, const http::SocketLink& from, std::string_view message);

// A socket has ended: when it owned the output, the output stops and says
// goodbye to its receivers.
void outputSocketEnded(OutputDesk& desk, std::uint64_t id);

// Sends a frame of the output's packets through the relay's policy, at once.
void sendOutputFrame(std::span<const output::Packet* const> frame, const wire::SourceSetting& source,
                     std::span<std::string_view> failures);

}  // namespace desk::app
