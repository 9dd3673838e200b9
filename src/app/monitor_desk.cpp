#include "app/monitor_desk.hpp"

#include "app/monitor_json.hpp"
#include "http/reply.hpp"
#include "log/log.hpp"
#include "output/plan.hpp"
#include "platform/platform.hpp"
#include "texts/texts.hpp"
#include "wire/artnet_header.hpp"
#include "wire/artnet_reader.hpp"
#include "wire/artpoll.hpp"
#include "wire/artpoll_reply_builder.hpp"
#include "wire/e131_reader.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

namespace desk::app {
namespace {

using Clock = monitor::Clock;

// Levels at most 30 times a second, the source table at most 4, every
// watched universe at most 10.
constexpr auto levelsEvery = std::chrono::milliseconds(34);
constexpr int sourcesEveryLevels = 8;
constexpr int watchedEveryLevels = 3;

bool sameNetwork(const platform::CardAddress& card, const net::Ipv4& other) {
  for (std::size_t i = 0; i < 4; ++i)
    if ((card.ip[i] & card.mask[i]) != (other[i] & card.mask[i])) return false;
  return true;
}

// The desk's address as the poller sees it: on the card the poll came in on,
// else on the poller's network, else on any card that is up.
std::optional<net::Ipv4> addressFacing(const artnet::Arrival& arrival) {
  std::vector<platform::NetworkCard> cards;
  if (platform::listCards(cards)) return std::nullopt;
  const platform::CardAddress* fallback = nullptr;
  for (const auto& card : cards) {
    if (!card.up || card.addresses.empty()) continue;
    if (arrival.card != 0 && card.index == arrival.card) return card.addresses.front().ip;
    for (const auto& address : card.addresses)
      if (arrival.sender && sameNetwork(address, *arrival.sender)) fallback = &address;
    if (!fallback && !card.loopback) fallback = &card.addresses.front();
  }
  if (fallback) return fallback->ip;
  return std::nullopt;
}

}  // namespace

MonitorDesk::MonitorDesk(artnet::Port& port)
    : port_(port),
      receiver_([this](const sacn::Arrival& arrival) { hearSacn(arrival); }),
      pusher_([this] { pushLoop(); }) {
  identity_.cids.push_back(output::fallbackCid);
  refreshIdentity();
  subscriptions_.push_back(port_.listen(wire::opDmx, [this](const artnet::Arrival& a) { hearArtDmx(a); }));
  subscriptions_.push_back(port_.listen(wire::opSync, [this](const artnet::Arrival& a) { hearArtSync(a); }));
  subscriptions_.push_back(port_.listen(wire::opPoll, [this](const artnet::Arrival& a) { answerPoll(a); }));
  subscriptions_.push_back(port_.listen(wire::opPollReply, [this](const artnet::Arrival& a) { hearPollReply(a); }));
}

MonitorDesk::~MonitorDesk() {
  subscriptions_.clear();
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  wake_.notify_all();
  pusher_.join();
}

sacn::Watching MonitorDesk::watch(const http::SocketLink& page, MonitorWatch watch) {
  {
    std::lock_guard lock(mu_);
    auto& entry = pages_[page.id];
    const bool chosenMoved = entry.watch.chosen != watch.chosen;
    entry.watch = std::move(watch);
    entry.link = page;
    // A newly chosen universe is pushed whole, changed or not.
    if (chosenMoved) entry.levelsSent.reset();
    entry.sourcesSent.clear();
    entry.watchedAfresh = true;
  }
  refreshIdentity();
  wake_.notify_all();
  return hearWatched();
}

void MonitorDesk::forget(std::uint64_t page) {
  {
    std::lock_guard lock(mu_);
    pages_.erase(page);
  }
  hearWatched();
}

void MonitorDesk::noteOwnCid(const wire::Cid& cid) {
  std::lock_guard lock(mu_);
  if (std::find(identity_.cids.begin(), identity_.cids.end(), cid) != identity_.cids.end()) return;
  identity_.cids.push_back(cid);
  monitor_.setIdentity(identity_);
}

// The union of every page's sACN universes, joined on the card the newest
// watch names. The receiver's thread takes the mutex for every datagram, so
// it is not held while the receiver changes its groups.
sacn::Watching MonitorDesk::hearWatched() {
  std::lock_guard changing(watchMu_);
  std::vector<std::uint16_t> universes;
  std::optional<net::Ipv4> card;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, page] : pages_) {
      for (const auto u : page.watch.sacn)
        if (std::find(universes.begin(), universes.end(), u) == universes.end()) universes.push_back(u);
      card = page.watch.card;
    }
    // Sync packets go to the group of their sync address, which no page may
    // watch: while anything is watched, those groups are heard too, after
    // the pages' own and within the same bound.
    if (!universes.empty())
      for (const auto u : syncGroups_)
        if (std::find(universes.begin(), universes.end(), u) == universes.end()) universes.push_back(u);
  }
  const auto watching = receiver_.watch(std::move(universes), card);
  if (!watching.refused.empty())
    log::event("monitor: the system refused " + std::to_string(watching.refused.size()) + " sACN groups");
  return watching;
}

void MonitorDesk::refreshIdentity() {
  std::vector<platform::NetworkCard> cards;
  if (platform::listCards(cards)) return;
  std::vector<net::Ipv4> addresses;
  for (const auto& card : cards)
    for (const auto& address : card.addresses) addresses.push_back(address.ip);
  std::lock_guard lock(mu_);
  identity_.addresses = std::move(addresses);
  monitor_.setIdentity(identity_);
}

void MonitorDesk::hearSacn(const sacn::Arrival& arrival) {
  const auto read = wire::readE131(arrival.packet);
  const auto now = Clock::now();
  std::lock_guard lock(mu_);
  if (const auto* data = std::get_if<wire::E131DataPacket>(&read)) {
    monitor_.receive(monitor::SacnData{arrival.sender, data->cid, data->sourceName, data->priority, data->syncAddress,
                                       data->sequence, data->options, data->universe, data->startCode, data->slots},
                     now);
  } else if (const auto* sync = std::get_if<wire::E131SyncPacket>(&read)) {
    monitor_.receive(monitor::SacnSync{arrival.sender, sync->cid, sync->sequence, sync->syncAddress}, now);
  } else if (const auto refusal = std::get<wire::E131Refusal>(read); refusal != wire::E131Refusal::discovery) {
    monitor_.countMalformed(wire::refusalName(refusal));
  }
}

void MonitorDesk::hearArtDmx(const artnet::Arrival& arrival) {
  if (!arrival.sender) return;
  const auto read = wire::readArtDmx(arrival.packet);
  std::lock_guard lock(mu_);
  if (const auto* dmx = std::get_if<wire::ArtDmxPacket>(&read)) {
    monitor_.receive(monitor::ArtDmx{*arrival.sender, dmx->portAddress, dmx->physical, dmx->sequence, dmx->slots},
                     Clock::now());
  } else {
    monitor_.countMalformed(wire::refusalName(std::get<wire::ArtNetRefusal>(read)));
  }
}

void MonitorDesk::hearArtSync(const artnet::Arrival& arrival) {
  if (!arrival.sender) return;
  const auto read = wire::readArtSync(arrival.packet);
  std::lock_guard lock(mu_);
  if (std::holds_alternative<wire::ArtSyncPacket>(read))
    monitor_.receive(monitor::ArtSync{*arrival.sender}, Clock::now());
  else
    monitor_.countMalformed(wire::refusalName(std::get<wire::ArtNetRefusal>(read)));
}

void MonitorDesk::hearPollReply(const artnet::Arrival& arrival) {
  const auto reply = wire::readArtPollReply(arrival.packet);
  if (!reply || wire::isDeskPollReply(*reply)) return;
  // By the address it sends from, as its ArtDmx are listed: a node's IP
  // field may name another of its addresses.
  std::lock_guard lock(mu_);
  monitor_.setNodeName(arrival.sender.value_or(reply->ip), reply->shortName);
}

// Art-Net 4 controllers send a universe by unicast only to the nodes that
// list it, so the desk lists what the pages watch. Every poll is answered,
// the desk's own too, as Art-Net asks; discovery leaves the desk's replies out.
void MonitorDesk::answerPoll(const artnet::Arrival& arrival) {
  if (!arrival.sender) return;
  const auto read = wire::readArtPoll(arrival.packet);
  const auto* poll = std::get_if<wire::ArtPollPacket>(&read);
  if (!poll) return;
  const auto address = addressFacing(arrival);
  if (!address) return;
  std::vector<wire::ListenedPort> ports;
  unsigned count = 0;
  {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    const auto heard = monitor_.universes(now);
    for (const auto& [id, page] : pages_) {
      for (const auto portAddress : page.watch.artNet) {
        if (poll->target && !poll->target->holds(portAddress)) continue;
        const bool hearing = std::any_of(heard.begin(), heard.end(), [&](const monitor::UniverseRow& row) {
          return row.key == monitor::UniverseKey{monitor::Protocol::artNet, portAddress};
        });
        ports.push_back({portAddress, hearing});
      }
    }
    count = ++repliesSent_;
  }
  // A targeted poll for none of the desk's Port-Addresses is not the desk's to answer.
  if (poll->target && ports.empty()) return;
  for (const auto& reply : wire::deskPollReplies({*address, {}}, ports, count))
    port_.send(reply, *arrival.sender, *address);
}

void MonitorDesk::pushLoop() {
  int beat = 0;
  std::unique_lock lock(mu_);
  while (!ending_) {
    wake_.wait_for(lock, levelsEvery, [this] { return ending_; });
    if (ending_) break;
    lock.unlock();
    pushAll(++beat % sourcesEveryLevels == 0);
    if (beat % watchedEveryLevels == 0) pushWatched();
    lock.lock();
  }
}

// The sync addresses the heard sources name; true when they changed.
bool MonitorDesk::noteSyncGroups(Clock::time_point now) {
  std::vector<std::uint16_t> syncs;
  for (const auto& row : monitor_.sources(std::nullopt, now).sacn)
    if (row.syncAddress != 0 && std::find(syncs.begin(), syncs.end(), row.syncAddress) == syncs.end())
      syncs.push_back(row.syncAddress);
  std::sort(syncs.begin(), syncs.end());
  if (syncs == syncGroups_) return false;
  syncGroups_ = std::move(syncs);
  return true;
}

// Builds under the lock, pushes outside it: a push only queues, but the
// lock is what every datagram waits for.
void MonitorDesk::pushAll(bool sources) {
  struct Out {
    std::uint64_t page;
    http::SocketLink link;
    std::string text;
    bool levels;
  };
  std::vector<Out> outs;
  bool regroup = false;
  {
    std::lock_guard lock(mu_);
    if (pages_.empty()) return;
    const auto now = Clock::now();
    std::vector<monitor::UniverseRow> universes;
    if (sources) {
      universes = monitor_.universes(now);
      regroup = noteSyncGroups(now);
    }
    for (auto& [id, page] : pages_) {
      if (!page.link.push) continue;
      const auto& chosen = page.watch.chosen;
      if (chosen) {
        const auto version = monitor_.version(*chosen, now);
        if (version && version != page.levelsSent) {
          if (const auto merged = monitor_.merged(*chosen, now)) {
            outs.push_back({id, page.link, levelsText(*chosen, *merged), true});
            page.levelsSent = version;
          }
        }
      }
      if (sources) {
        auto text =
            sourcesText(universes, chosen ? monitor_.sources(*chosen, now) : monitor::SourceRows{}, monitor_.counts());
        if (text != page.sourcesSent) {
          page.sourcesSent = text;
          outs.push_back({id, page.link, std::move(text), false});
        }
      }
    }
  }
  if (regroup) hearWatched();
  for (auto& out : outs) {
    if (out.link.push(std::move(out.text))) continue;
    // Not sent: the next beat sends it again, newer.
    std::lock_guard lock(mu_);
    const auto page = pages_.find(out.page);
    if (page == pages_.end()) continue;
    if (out.levels)
      page->second.levelsSent.reset();
    else
      page->second.sourcesSent.clear();
  }
}

// Under the lock only the versions of the watched universes are read, and
// the merge and sources of those whose version moved; the texts are made
// outside it, once for all pages.
void MonitorDesk::pushWatched() {
  struct Reader {
    std::uint64_t page;
    http::SocketLink link;
    std::vector<monitor::UniverseKey> keys;  // ascending
    bool afresh;
  };
  std::vector<Reader> readers;
  std::vector<HeardUniverse> heard;
  {
    std::lock_guard lock(mu_);
    std::vector<monitor::UniverseKey> watchedByAny;
    for (auto& [id, page] : pages_) {
      if (!page.link.push) continue;
      std::vector<monitor::UniverseKey> keys;
      keys.reserve(page.watch.sacn.size() + page.watch.artNet.size());
      for (const auto number : page.watch.sacn) keys.push_back({monitor::Protocol::sacn, number});
      for (const auto number : page.watch.artNet) keys.push_back({monitor::Protocol::artNet, number});
      std::sort(keys.begin(), keys.end());
      watchedByAny.insert(watchedByAny.end(), keys.begin(), keys.end());
      readers.push_back({id, page.link, std::move(keys), std::exchange(page.watchedAfresh, false)});
    }
    std::sort(watchedByAny.begin(), watchedByAny.end());
    watchedByAny.erase(std::unique(watchedByAny.begin(), watchedByAny.end()), watchedByAny.end());
    const auto now = Clock::now();
    heard.reserve(watchedByAny.size());
    for (const auto& key : watchedByAny) {
      const auto version = monitor_.version(key, now);
      if (!version) continue;
      auto& universe = heard.emplace_back(HeardUniverse{key, *version, nullptr, {}});
      if (!watched_.wants(key, *version)) continue;
      if (auto merged = monitor_.merged(key, now)) universe.merged = std::make_unique<monitor::Merged>(*merged);
      universe.sources = monitor_.sources(key, now);
    }
  }
  watched_.hear(heard);
  std::vector<std::uint64_t> open;
  for (const auto& reader : readers) open.push_back(reader.page);
  watched_.keepPages(open);
  for (auto& reader : readers) {
    auto text = watched_.textFor(reader.page, reader.keys, reader.afresh);
    // Not sent: the next beat sends it whole.
    if (text && !reader.link.push(std::move(*text))) watched_.unsent(reader.page);
  }
}

http::SocketReply monitorMessage(MonitorDesk& desk, const http::SocketLink& from, std::string_view message) {
  std::string why;
  auto watch = readWatch(message, why);
  if (!watch) return {"", why};
  return {watchingText(desk.watch(from, std::move(*watch))), ""};
}

void monitorSocketEnded(MonitorDesk& desk, std::uint64_t id) {
  desk.forget(id);
}

http::Reply monitorSocketOnly(const http::Request&) {
  return http::errorReply(426, texts::monitorIsWebSocket);
}

}  // namespace desk::app
