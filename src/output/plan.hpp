#pragma once
// What the output sends, frame by frame: the page's levels and settings, one
// sequence counter per page universe and protocol, the sACN outputs on the
// wire (so that one that leaves gets its terminating packets) and when the
// next universe discovery and each universe's next per-address priorities
// are due. Pure: no clock, no sockets.

#include "net/ipv4.hpp"
#include "wire/dmx.hpp"
#include "wire/e131.hpp"
#include "wire/output_message.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desk::output {

using Clock = std::chrono::steady_clock;

inline constexpr auto discoveryInterval = std::chrono::seconds(10);
// Receivers count a source's per-address priorities lost a few seconds after
// its last 0xDD packet; once a second keeps them and costs little.
inline constexpr auto addressPriorityInterval = std::chrono::seconds(1);
inline constexpr int terminatingPackets = 3;
inline constexpr std::uint8_t defaultFps = 40;
// Until the page names its own: the CID the page's builders use without one.
inline constexpr wire::Cid fallbackCid = {0x3f, 0x1c, 0x0b, 0x2a, 0x4d, 0x5e, 0x6f, 0x70,
                                          0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};

// One packet and where it goes: each address in `to` gets a datagram of it.
struct Packet {
  std::vector<std::uint8_t> bytes;
  std::vector<net::Ipv4> to;  // with multicast, the group alone
  std::uint16_t port = 0;
  bool multicast = false;
  bool announcement = false;  // universe discovery, not DMX
};

// One job of a frame: a packet to send, or why there is none. The label
// names the destination as the status panel shows it; terminating and
// discovery packets have none.
struct Job {
  std::optional<Packet> packet;
  std::string_view failure;
  std::string label;
};

class OutputPlan {
 public:
  OutputPlan();

  // Takes what the update carries; the rest stays.
  void apply(const wire::OutputUpdate& update);
  // The clock starts: every per-address priority stream is due at once.
  void start();
  void setCid(const wire::Cid& cid) { cid_ = cid; }
  std::uint8_t fps() const { return fps_; }
  const wire::SourceSetting& source() const { return source_; }

  // The jobs of one frame at `now`: universe discovery of the sACN outputs
  // when `announce` and it is due, the data of every active universe by its
  // route (an sACN universe with per-address priorities has its 0xDD packet
  // right before, when due), then three terminating packets for each sACN
  // output that has left since the last frame.
  std::vector<Job> frame(Clock::time_point now, bool announce);

  // The terminating packets of every sACN output on the wire; afterwards
  // nothing is, and the next running frame announces at once.
  std::vector<Job> leave();

 private:
  Job dataJob(std::uint8_t universe);
  void addressPriorityJob(std::uint8_t universe, bool cameOnWire, Clock::time_point now, std::vector<Job>& jobs);
  void replaceAddressPriorities(const std::vector<wire::UniverseAddressPriorities>& set);
  void terminate(std::uint8_t universe, std::uint32_t out, std::vector<Job>& jobs);
  std::uint8_t nextSequence(std::uint8_t& counter);

  std::array<wire::Slots, wire::pageUniverseCount> levels_{};
  std::array<wire::RouteEntry, wire::pageUniverseCount> routes_{};
  std::vector<std::uint8_t> active_;
  std::vector<net::Ipv4> targets_;
  wire::SourceSetting source_;
  std::uint8_t fps_ = defaultFps;
  wire::Cid cid_ = fallbackCid;
  std::uint8_t priority_ = wire::e131DefaultPriority;  // of every sACN packet
  std::array<std::optional<wire::Slots>, wire::pageUniverseCount> addressPriorities_{};
  // Each universe's next 0xDD packet; nothing: in its next frame.
  std::array<std::optional<Clock::time_point>, wire::pageUniverseCount> addressPriorityDue_{};
  std::array<std::uint8_t, wire::pageUniverseCount> artNetSequence_{};
  std::array<std::uint8_t, wire::pageUniverseCount> sacnSequence_{};
  std::map<std::uint32_t, std::uint8_t> onWire_;  // sACN output -> page universe
  // The sACN output each page universe's data went to in the last frame; two
  // page universes may share one output, so this is kept per page universe.
  std::array<std::optional<std::uint32_t>, wire::pageUniverseCount> sacnSentTo_{};
  std::optional<Clock::time_point> discoveryDue_;  // nothing: at the next chance
};

// The sACN group of a universe: 239.255, then its high and low byte.
net::Ipv4 sacnGroup(std::uint32_t universe);

}  // namespace desk::output
