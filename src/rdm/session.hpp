#pragma once
// One RDM session over Art-Net, as a state machine without I/O: the tables of
// devices of some nodes and the reading of every device found (a search), or
// a few requests to one device (identify, set, read again). It says what to
// send and when it next wants the time; the caller owns the socket and the
// clock, and hands it every ArtTodData and ArtRdm datagram that arrives.

#include "rdm/device.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace desk::rdm {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Limits {
  milliseconds answerWait{400};  // for one try of a request
  int tries = 5;                 // sends of one request before it has no answer
  int inFlightPerNode = 4;       // requests a node has at once
  milliseconds tableWait{700};   // for one ArtTodRequest
  milliseconds flushWait{3000};  // for the table after a flush: the node discovers again
  int tableTries = 4;
  milliseconds longestTimer{3000};  // an ACK_TIMER asking for longer waits this long
  int timersPerRequest = 8;         // ACK_TIMERs one request may answer
  milliseconds deadline{25000};     // for the whole session
  std::size_t maxDevices = 2048;
  std::size_t maxPersonalities = 64;  // descriptions read per device
};

// A node found by discovery and the Port-Addresses of its outputs.
struct NodePorts {
  net::Ipv4 node{};
  std::vector<int> portAddresses;
};

struct Outgoing {
  net::Ipv4 to{};
  std::vector<std::uint8_t> packet;
};

// One RDM request of a device's program.
struct Step {
  std::uint8_t commandClass = wire::commandClass::get;
  std::uint16_t pid = 0;
  std::vector<std::uint8_t> data;
};

// The requests that read a device's row (DEVICE_INFO first; the personality
// descriptions follow once the count is known).
std::vector<Step> readSteps();

// A table of devices that did not come whole.
struct TableProblem {
  net::Ipv4 node{};
  int portAddress = 0;
  bool refused = false;  // TodNak; otherwise no (complete) answer
  bool operator==(const TableProblem&) const = default;
};

struct Progress {
  std::size_t tables = 0, tablesDone = 0;
  std::size_t devices = 0, devicesDone = 0;
};

// What a session has put on the wire.
struct Traffic {
  std::size_t sent = 0;          // datagrams
  std::size_t retries = 0;       // of those, repeats after a time-out
  std::size_t mostInFlight = 0;  // RDM requests awaiting an answer at one time, all nodes
  std::size_t mostInFlightAtNode = 0;
};

class Session {
 public:
  // Transaction numbers start at `firstTransaction`, so that a late answer to
  // an earlier session does not match a request of this one.
  Session(wire::Uid desk, Limits limits, Clock::time_point now, std::uint8_t firstTransaction = 0);
  std::uint8_t nextTransaction() const { return nextTransaction_; }

  // A search: the tables of `nodes` (after a flush when `flush`), then every
  // device in them read.
  void findDevices(const std::vector<NodePorts>& nodes, bool flush, Clock::time_point now);
  // `steps` to one device, then (when `thenRead`) its row read again.
  void talkTo(const Target& target, std::vector<Step> steps, bool thenRead);

  // What is due by `now`: first sends, repeats, and whatever ran out of time.
  std::vector<Outgoing> due(Clock::time_point now);
  // An Art-Net datagram from `from`; anything not expected is dropped.
  void receive(const net::Ipv4& from, std::span<const std::uint8_t> packet, Clock::time_point now);

  // When `due` next has work; nothing once finished.
  std::optional<Clock::time_point> wakeAt() const;
  bool finished() const;

  std::vector<Device> devices() const;
  std::vector<TableProblem> tableProblems() const;
  Progress progress() const;
  const Traffic& traffic() const { return traffic_; }

 private:
  struct Table {
    net::Ipv4 node{};
    int portAddress = 0;
    bool done = false;
    bool refused = false;
    std::optional<std::uint16_t> total;
    std::set<wire::Uid> uids;
    int triesLeft = 0;
    Clock::time_point wait{};
  };
  enum class TaskState { ready, waiting, timer, done };
  struct Task {
    Device device;
    std::vector<Step> steps;  // still to do, the current one first
    TaskState state = TaskState::ready;
    std::uint8_t transaction = 0;
    bool askingQueue = false;  // the request in flight is a QUEUED_MESSAGE
    int triesLeft = 0;
    int timersLeft = 0;
    Clock::time_point wait{};
    std::vector<std::uint8_t> packet;  // the last one sent, for a repeat
  };

  void sendTableRequests(const std::vector<std::size_t>& tables, std::vector<Outgoing>& out);
  void takeTable(const net::Ipv4& from, std::span<const std::uint8_t> packet);
  void takeAnswer(const net::Ipv4& from, std::span<const std::uint8_t> packet, Clock::time_point now);
  void tableComplete(Table& table);
  void addDevice(const Target& target, std::vector<Step> steps);
  void send(Task& task, const Step& step, bool askingQueue, std::vector<Outgoing>& out, Clock::time_point now);
  void finishStep(Task& task, std::span<const std::uint8_t> data);
  void advance(Task& task);
  void failStep(Task& task, Failure failure, std::uint16_t reason = 0);
  void apply(Task& task, const Step& step, std::span<const std::uint8_t> data);
  void endAll(Failure failure);

  wire::Uid desk_;
  Limits limits_;
  Clock::time_point deadline_;
  bool flushed_ = false;
  std::uint8_t nextTransaction_ = 0;
  std::vector<Table> tables_;
  std::vector<Task> tasks_;
  std::set<std::pair<net::Ipv4, wire::Uid>> known_;  // one task per device behind a node
  Traffic traffic_;
};

}  // namespace desk::rdm
