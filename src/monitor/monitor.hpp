#pragma once
// The input monitor: other programs' sACN and Art-Net DMX as a receiver hears
// it, per universe every source and the level each address ends up with.
// Pure: no sockets, no threads, no clock; every call is handed the time, and
// the caller maps the readers' results onto the inputs. One thread at a time:
// the glue calls it from the receiving thread or under one lock.
//
// It runs on the receiving thread at some 13,000 datagrams a second, so a
// datagram only finds its source (a map look-up and a short scan) and copies
// its slots, with no allocation once the source is known; a packet that
// repeats what the source sent last marks nothing. The merge is made on
// reading, and only for a universe whose data changed or whose next change
// by time alone has come: the page reads a few times a second, far less
// often than datagrams arrive.

#include "monitor/artnet_sources.hpp"
#include "monitor/merge.hpp"
#include "monitor/rows.hpp"
#include "monitor/sacn_sources.hpp"
#include "net/ipv4.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desk::monitor {

inline constexpr std::size_t nodeNamesKept = 1024;

class Monitor {
 public:
  void setIdentity(Identity identity);
  // The short name a node gave in its ArtPollReply.
  void setNodeName(const net::Ipv4& node, std::string_view shortName);

  void receive(const SacnData& data, Clock::time_point now);
  void receive(const SacnSync& sync, Clock::time_point now);
  void receive(const ArtDmx& dmx, Clock::time_point now);
  void receive(const ArtSync& sync, Clock::time_point now);
  // A datagram the readers refused, by their fixed name for the fault.
  void countMalformed(std::string_view kind);

  std::vector<UniverseRow> universes(Clock::time_point now);
  // Of one universe, or of all.
  SourceRows sources(std::optional<UniverseKey> key, Clock::time_point now);
  std::optional<Merged> merged(const UniverseKey& key, Clock::time_point now);
  // Nothing for a universe not heard (or forgotten); versions never repeat,
  // so one heard again never looks unchanged.
  std::optional<std::uint64_t> version(const UniverseKey& key, Clock::time_point now);

  const Counts& counts() const { return counts_; }
  std::size_t sourcesKept() const { return sourcesKept_; }

 private:
  // Drops silent sources and their emptied universes, once a second at most.
  void forgetSilent(Clock::time_point now);

  std::map<std::uint16_t, SacnUniverse> sacn_;
  std::map<std::uint16_t, ArtNetUniverse> artNet_;
  Identity identity_;
  std::map<net::Ipv4, std::string> nodeNames_;
  Counts counts_;
  std::size_t sourcesKept_ = 0;
  SourceId lastId_ = noSource;
  std::uint64_t versions_ = 0;
  std::optional<Clock::time_point> nextForget_;
};

}  // namespace desk::monitor
