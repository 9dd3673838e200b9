#pragma once
// RDM for the service: one session at a time over the shared Art-Net port. A
// search runs on a thread of its own (poll, tables, devices) while the page
// reads its progress; a request to one device runs on the caller's thread.

#include "artnet/port.hpp"
#include "rdm/session.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace desk::rdm {

// The desk's own UID: the manufacturer ID for prototypes, and a device ID
// from the installation's CID (its first four bytes), so that each
// installation answers to its own. Nothing for a text that is no CID.
inline constexpr std::uint16_t deskManufacturer = 0x7FF0;
std::optional<wire::Uid> deskUid(std::string_view cidText);

enum class Phase { idle, polling, tables, devices };

struct SearchView {
  bool running = false;
  Phase phase = Phase::idle;
  std::size_t nodes = 0;  // Art-Net nodes that answered the poll
  Progress progress;
  std::vector<Device> devices;
  std::vector<TableProblem> tableProblems;
  Traffic traffic;
  bool portTaken = false;  // the Art-Net port could not be opened
};

enum class TalkOutcome { done, searchRunning, portTaken, unknownDevice };
struct TalkResult {
  TalkOutcome outcome = TalkOutcome::done;
  Device device;
};

class Service {
 public:
  // Where a poll for `source` goes (the broadcast address of its card).
  using PollTarget = std::function<net::Ipv4(const std::optional<net::Ipv4>& source)>;
  Service(artnet::Port& port, PollTarget pollTarget, Limits limits = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts a search unless one runs (false then). With `source`, the poll
  // leaves from that address and only its card's nodes are asked.
  bool startSearch(const wire::Uid& desk, const std::optional<net::Ipv4>& source);
  SearchView view() const;
  // Waits for a running search to end (tests and benchmarks).
  void waitForSearch();

  // `steps` to a device of the last search, then (with `thenRead`) its row
  // read again, which the search's list takes.
  TalkResult talk(const wire::Uid& desk, const wire::Uid& device, std::vector<Step> steps, bool thenRead);

 private:
  // Datagrams for the session, bounded: past the bound they are dropped as
  // a full socket buffer would.
  struct Inbox {
    std::mutex mu;
    std::condition_variable arrived;
    std::deque<std::pair<net::Ipv4, std::vector<std::uint8_t>>> queue;
  };
  void search(wire::Uid desk, std::optional<net::Ipv4> source);
  std::vector<NodePorts> poll(const std::optional<net::Ipv4>& source);
  void drive(Session& session, Inbox& inbox, bool reportProgress);
  std::vector<artnet::Port::Subscription> listenFor(Inbox& inbox);

  artnet::Port& port_;
  PollTarget pollTarget_;
  Limits limits_;
  std::mutex sessionMu_;  // one session on the wire at a time
  mutable std::mutex viewMu_;
  SearchView view_;
  bool searchedBefore_ = false;
  std::uint8_t nextTransaction_ = 0;
  std::thread searcher_;
  std::condition_variable searchEnded_;
};

}  // namespace desk::rdm
