/*
 * Feeds hand-built packets straight into Monitor::receive and reads back what the monitor made of
 * them, with no socket and no real time. A sender's fields are the contents of its next packet, so
 * a test changes one between calls to play a renamed, moved or restarted source. The lookup
 * helpers take a time as well, because the answer depends on when the monitor is asked. They find
 * a row by the sender's present fields, so a changed cid or universe looks for a different row.
 */
#pragma once
// Senders for the input monitor's tests, on a clock the test moves: each
// numbers its own packets as a real source does.

#include "monitor/monitor.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace desk::monitor::testing {

using std::chrono::milliseconds;

// An hour past the clock's zero, so times shortly before a test's start are still positive.
inline const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
inline Clock::time_point at(int ms) {
  return t0 + milliseconds(ms);
}

// Calls `step` at every `every` ms from `from` to `to`, both included.
inline void each(int from, int to, int every, const std::function<void(int)>& step) {
  for (int ms = from; ms <= to; ms += every) step(ms);
}

inline wire::Cid cidOf(std::uint32_t n) {
  wire::Cid cid{};
  cid[0] = 0xC1;
  // High byte first, so cids compared byte by byte sort as their numbers do. For n = 258 bytes 12
  // to 15 are 0, 0, 1, 2.
  for (int i = 0; i < 4; ++i) cid[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return cid;
}

struct SacnSender {
  wire::Cid cid = cidOf(1);
  std::string name = "Console";
  net::Ipv4 ip{10, 0, 0, 2};
  std::uint8_t priority = 100;
  std::uint16_t universe = 1;
  std::uint16_t syncAddress = 0;
  std::uint8_t sequence = 0;  // of the next packet
  std::uint8_t syncSequence = 0;

  void send(Monitor& monitor, Clock::time_point now, std::uint8_t startCode, const std::vector<std::uint8_t>& slots,
            std::uint8_t options = 0) {
    SacnData data;
    data.from = ip;
    data.cid = cid;
    data.sourceName = name;
    data.priority = priority;
    data.syncAddress = syncAddress;
    // Levels and 0xDD packets share this counter, which wraps from 255 to 0.
    data.sequence = sequence++;
    data.options = options;
    data.universe = universe;
    data.startCode = startCode;
    data.slots = slots;
    monitor.receive(data, now);
  }
  void levels(Monitor& monitor, Clock::time_point now, const std::vector<std::uint8_t>& slots,
              std::uint8_t options = 0) {
    send(monitor, now, levelsStartCode, slots, options);
  }
  void addressPriorities(Monitor& monitor, Clock::time_point now, const std::vector<std::uint8_t>& priorities) {
    send(monitor, now, wire::perAddressPriorityStartCode, priorities);
  }
  void sync(Monitor& monitor, Clock::time_point now) {
    // Syncs count on their own, so one leaves no gap in the data numbers.
    monitor.receive(SacnSync{ip, cid, syncSequence++, syncAddress}, now);
  }
};

struct ArtNetSender {
  net::Ipv4 ip{10, 0, 0, 20};
  std::uint16_t portAddress = 1;
  std::uint8_t physical = 0;
  std::uint8_t sequence = 1;

  void levels(Monitor& monitor, Clock::time_point now, const std::vector<std::uint8_t>& slots) {
    monitor.receive(ArtDmx{ip, portAddress, physical, sequence, slots}, now);
    // In Art-Net sequence 0 means numbering is off, so 255 is followed by 1.
    sequence = sequence == 255 ? 1 : static_cast<std::uint8_t>(sequence + 1);
  }
  void sync(Monitor& monitor, Clock::time_point now) { monitor.receive(ArtSync{ip}, now); }
};

inline Merged sacnMerged(Monitor& monitor, Clock::time_point now, std::uint16_t universe = 1) {
  return monitor.merged({Protocol::sacn, universe}, now).value();
}

inline Merged artNetMerged(Monitor& monitor, Clock::time_point now, std::uint16_t portAddress = 1) {
  return monitor.merged({Protocol::artNet, portAddress}, now).value();
}

inline SacnRow sacnRow(Monitor& monitor, const SacnSender& sender, Clock::time_point now) {
  for (auto& row : monitor.sources(UniverseKey{Protocol::sacn, sender.universe}, now).sacn)
    if (row.cid == sender.cid) return row;
  // Throwing ends the test here, instead of letting it compare an empty row.
  throw std::runtime_error("no row for the sender");
}

inline ArtNetRow artNetRow(Monitor& monitor, const ArtNetSender& sender, Clock::time_point now) {
  for (auto& row : monitor.sources(UniverseKey{Protocol::artNet, sender.portAddress}, now).artNet)
    if (row.ip == sender.ip) return row;
  throw std::runtime_error("no row for the sender");
}

}  // namespace desk::monitor::testing
