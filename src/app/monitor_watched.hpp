#pragma once
// The "watched" push: every universe a page watches that the monitor hears,
// made into text once a beat however many pages watch it, and per page what
// it was sent last, so that a universe whose merge did not change goes as its
// name alone. Pure: the desk reads the monitor under its lock and hands the
// result over. One thread at a time (the desk's pusher).

#include "monitor/monitor.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace desk::app {

// A universe heard now as read from the monitor; its merge and sources only
// when WatchedTexts::wants asked for them, else the earlier ones hold. The
// merge is held apart: most universes of a beat carry none.
struct HeardUniverse {
  monitor::UniverseKey key;
  std::uint64_t version = 0;
  std::unique_ptr<const monitor::Merged> merged;
  monitor::SourceRows sources;
};

class WatchedTexts {
 public:
  // Whether the universe's merge and sources must be read: it is new here,
  // or its version moved since they were.
  bool wants(const monitor::UniverseKey& key, std::uint64_t version) const;
  // Every watched universe heard now; the others are forgotten.
  void hear(const std::vector<HeardUniverse>& heard);
  // The message for the page watching `keys` (ascending, each once), or
  // nothing when none of it changed since its last. `afresh`: the page sent
  // a watch since, so every universe goes whole.
  std::optional<std::string> textFor(std::uint64_t page, const std::vector<monitor::UniverseKey>& keys, bool afresh);
  // The page's last message was not queued: the next goes whole.
  void unsent(std::uint64_t page);
  // Forgets the pages not in `open`.
  void keepPages(const std::vector<std::uint64_t>& open);

 private:
  struct Universe {
    std::uint64_t version = 0;
    monitor::Merged merged;
    bool priorities = false;  // a source of it sends per-address priority
    std::string whole;        // with levels, winners and priorities
    std::string named;        // protocol and number alone
    std::vector<std::string> sources;
    std::uint64_t wholeStamp = 0;    // moves when `whole` does
    std::uint64_t sourcesStamp = 0;  // moves when `sources` do
  };
  struct Sent {
    monitor::UniverseKey key;
    std::uint64_t whole = 0;
    std::uint64_t sources = 0;
    bool operator==(const Sent&) const = default;
  };
  using SentUniverses = std::vector<Sent>;  // ascending by key

  void take(Universe& universe, const monitor::UniverseKey& key, const HeardUniverse& read, bool fresh);

  std::map<monitor::UniverseKey, Universe> heard_;
  std::map<std::uint64_t, std::optional<SentUniverses>> pages_;  // nothing: the next goes whole
  // One count for both stamps, so that a universe heard again never looks
  // like the one a page was sent before it went.
  std::uint64_t stamps_ = 0;
};

}  // namespace desk::app
