#pragma once
// The input monitor as the service runs it: fed by the sACN receiver and the
// Art-Net port, answering ArtPoll for the Port-Addresses the pages watch, and
// pushing to each page what changed of the universe it looks at and of every
// universe it watches.

#include "app/monitor_watched.hpp"
#include "artnet/port.hpp"
#include "http/message.hpp"
#include "http/route.hpp"
#include "monitor/monitor.hpp"
#include "sacn/receiver.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace desk::app {

// What one page asks to hear.
struct MonitorWatch {
  std::vector<std::uint16_t> sacn;    // sACN universes, at most sacn::maxWatched
  std::vector<std::uint16_t> artNet;  // Port-Addresses listed in the desk's ArtPollReply
  std::optional<monitor::UniverseKey> chosen;
  std::optional<net::Ipv4> card;  // "IP tohoto počítače"; every card when empty
};

class MonitorDesk {
 public:
  explicit MonitorDesk(artnet::Port& port);
  ~MonitorDesk();
  MonitorDesk(const MonitorDesk&) = delete;
  MonitorDesk& operator=(const MonitorDesk&) = delete;

  // A page's watch replaces its earlier one; the desk hears what all pages
  // together watch. Says which sACN universes the system let it hear.
  sacn::Watching watch(const http::SocketLink& page, MonitorWatch watch);
  void forget(std::uint64_t page);
  // The CID the desk's own sACN output uses now, so that it shows as ours.
  void noteOwnCid(const wire::Cid& cid);

 private:
  struct Page {
    MonitorWatch watch;
    http::SocketLink link;
    std::optional<std::uint64_t> levelsSent;  // the version of the chosen universe last pushed
    std::string sourcesSent;
    bool watchedAfresh = true;  // a watch came: the next "watched" carries every universe whole
  };

  sacn::Watching hearWatched();
  void hearSacn(const sacn::Arrival& arrival);
  void hearArtDmx(const artnet::Arrival& arrival);
  void hearArtSync(const artnet::Arrival& arrival);
  void hearPollReply(const artnet::Arrival& arrival);
  void answerPoll(const artnet::Arrival& arrival);
  void refreshIdentity();
  void pushLoop();
  void pushAll(bool sources);
  void pushWatched();
  bool noteSyncGroups(monitor::Clock::time_point now);  // with mu_ held

  artnet::Port& port_;
  std::mutex watchMu_;  // one change of the joined groups at a time
  std::mutex mu_;       // everything below but the receiver and the thread
  monitor::Monitor monitor_;
  monitor::Identity identity_;
  std::map<std::uint64_t, Page> pages_;
  std::vector<std::uint16_t> syncGroups_;  // sync addresses the heard sources name
  unsigned repliesSent_ = 0;
  WatchedTexts watched_;  // the pusher thread's alone, so not under mu_
  bool ending_ = false;
  std::condition_variable wake_;
  sacn::Receiver receiver_;
  std::vector<artnet::Port::Subscription> subscriptions_;
  std::thread pusher_;  // declared last: it starts once the rest exists
};

// The monitor socket's messages: each is a page's watch as JSON; the answer
// says what the desk hears.
http::SocketReply monitorMessage(MonitorDesk& desk, const http::SocketLink& from, std::string_view message);
void monitorSocketEnded(MonitorDesk& desk, std::uint64_t id);
// A plain request to the monitor socket's path, without the upgrade.
http::Reply monitorSocketOnly(const http::Request& request);

}  // namespace desk::app
