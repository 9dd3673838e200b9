#include "rdm/service.hpp"

#include "artnet/own_reply.hpp"
#include "net/cards.hpp"
#include "wire/artnet_header.hpp"
#include "wire/artpoll.hpp"

#include <algorithm>
#include <chrono>

namespace desk::rdm {
namespace {

constexpr auto pollWindow = std::chrono::milliseconds(800);
constexpr std::size_t inboxBound = 4096;
constexpr auto progressEvery = std::chrono::milliseconds(100);

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<wire::Uid> deskUid(std::string_view cidText) {
  // 8-4-4-4-12 hex digits; the first eight are the first four bytes.
  if (cidText.size() != 36) return std::nullopt;
  std::uint32_t device = 0;
  for (std::size_t i = 0; i < cidText.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (cidText[i] == '-')) return std::nullopt;
    if (dash) continue;
    const int digit = hexDigit(cidText[i]);
    if (digit < 0) return std::nullopt;
    if (i < 8) device = (device << 4) | static_cast<std::uint32_t>(digit);
  }
  // All zeros and all ones are no device's ID.
  if (device == 0 || device == 0xFFFFFFFF) device ^= 0x00000001;
  return wire::Uid{deskManufacturer, device};
}

Service::Service(artnet::Port& port, PollTarget pollTarget, Limits limits)
    : port_(port), pollTarget_(std::move(pollTarget)), limits_(limits) {}

Service::~Service() {
  if (searcher_.joinable()) searcher_.join();
}

bool Service::startSearch(const wire::Uid& desk, const std::optional<net::Ipv4>& source) {
  {
    const std::lock_guard lock(viewMu_);
    if (view_.running) return false;
    view_ = SearchView{};
    view_.running = true;
    view_.phase = Phase::polling;
  }
  if (searcher_.joinable()) searcher_.join();
  searcher_ = std::thread([this, desk, source] { search(desk, source); });
  return true;
}

SearchView Service::view() const {
  const std::lock_guard lock(viewMu_);
  return view_;
}

void Service::waitForSearch() {
  std::unique_lock lock(viewMu_);
  searchEnded_.wait(lock, [this] { return !view_.running; });
}

std::vector<artnet::Port::Subscription> Service::listenFor(Inbox& inbox) {
  const auto take = [&inbox](const artnet::Arrival& arrival) {
    if (!arrival.sender) return;
    const std::lock_guard lock(inbox.mu);
    if (inbox.queue.size() >= inboxBound) return;
    inbox.queue.emplace_back(*arrival.sender, std::vector<std::uint8_t>(arrival.packet.begin(), arrival.packet.end()));
    inbox.arrived.notify_one();
  };
  std::vector<artnet::Port::Subscription> subscriptions;
  subscriptions.push_back(port_.listen(wire::opTodData, take));
  subscriptions.push_back(port_.listen(wire::opRdm, take));
  return subscriptions;
}

std::vector<NodePorts> Service::poll(const std::optional<net::Ipv4>& source) {
  std::optional<unsigned> card;
  if (source) {
    platform::NetworkCard found;
    if (net::interfaceByIP(*source, found)) return {};
    card = found.index;
  }
  std::mutex mu;
  std::vector<NodePorts> nodes;
  auto subscription = port_.listen(wire::opPollReply, [&](const artnet::Arrival& arrival) {
    if (card && arrival.card != *card && arrival.destination != *source) return;
    const auto reply = wire::readArtPollReply(arrival.packet);
    if (!reply || !arrival.sender || artnet::isOwnReply(*reply)) return;
    const std::lock_guard lock(mu);
    auto node = std::find_if(nodes.begin(), nodes.end(), [&](const NodePorts& n) { return n.node == *arrival.sender; });
    if (node == nodes.end()) {
      // Bounded like the search itself: a flood of replies adds nothing past it.
      if (nodes.size() >= limits_.maxDevices) return;
      nodes.push_back({*arrival.sender, {}});
      node = std::prev(nodes.end());
    }
    // A node with more than four ports answers once per four.
    for (const auto& p : reply->ports)
      if (std::find(node->portAddresses.begin(), node->portAddresses.end(), p.outputAddress) ==
          node->portAddresses.end())
        node->portAddresses.push_back(p.outputAddress);
  });
  const auto packet = wire::artPollPacket();
  (void)port_.send(packet, pollTarget_(source), source);
  std::this_thread::sleep_for(pollWindow);
  subscription = {};
  const std::lock_guard lock(mu);
  return nodes;
}

void Service::search(wire::Uid desk, std::optional<net::Ipv4> source) {
  const std::lock_guard session(sessionMu_);
  const auto finish = [this](SearchView view) {
    const std::lock_guard lock(viewMu_);
    view.running = false;
    view.phase = Phase::idle;
    view_ = std::move(view);
    searchEnded_.notify_all();
  };
  if (port_.open()) {
    SearchView view;
    view.portTaken = true;
    return finish(std::move(view));
  }
  Inbox inbox;
  const auto subscriptions = listenFor(inbox);
  const auto nodes = poll(source);
  {
    const std::lock_guard lock(viewMu_);
    view_.nodes = nodes.size();
    view_.phase = Phase::tables;
  }
  Session found(desk, limits_, Clock::now(), nextTransaction_);
  found.findDevices(nodes, searchedBefore_, Clock::now());
  searchedBefore_ = true;
  drive(found, inbox, true);
  nextTransaction_ = found.nextTransaction();

  SearchView view;
  view.nodes = nodes.size();
  view.progress = found.progress();
  view.devices = found.devices();
  view.tableProblems = found.tableProblems();
  view.traffic = found.traffic();
  finish(std::move(view));
}

void Service::drive(Session& session, Inbox& inbox, bool reportProgress) {
  auto reported = Clock::now();
  while (!session.finished()) {
    for (const auto& datagram : session.due(Clock::now())) (void)port_.send(datagram.packet, datagram.to);
    std::deque<std::pair<net::Ipv4, std::vector<std::uint8_t>>> arrived;
    {
      std::unique_lock lock(inbox.mu);
      const auto wake = session.wakeAt();
      if (!wake) break;
      inbox.arrived.wait_until(lock, *wake, [&] { return !inbox.queue.empty(); });
      arrived.swap(inbox.queue);
    }
    for (const auto& [from, packet] : arrived) session.receive(from, packet, Clock::now());
    if (reportProgress && Clock::now() - reported >= progressEvery) {
      reported = Clock::now();
      const auto progress = session.progress();
      const std::lock_guard lock(viewMu_);
      view_.progress = progress;
      if (progress.tablesDone == progress.tables) view_.phase = Phase::devices;
      view_.devices = session.devices();
    }
  }
}

TalkResult Service::talk(const wire::Uid& desk, const wire::Uid& uid, std::vector<Step> steps, bool thenRead) {
  std::optional<Target> target;
  {
    const std::lock_guard lock(viewMu_);
    if (view_.running) return {TalkOutcome::searchRunning, {}};
    for (const auto& device : view_.devices)
      if (device.target.uid == uid) target = device.target;
  }
  // Another device's request, or the last moments of a search, finish first.
  const std::lock_guard session(sessionMu_);
  if (!target) return {TalkOutcome::unknownDevice, {}};
  if (port_.open()) return {TalkOutcome::portTaken, {}};

  Inbox inbox;
  const auto subscriptions = listenFor(inbox);
  Session exchange(desk, limits_, Clock::now(), nextTransaction_);
  exchange.talkTo(*target, std::move(steps), thenRead);
  drive(exchange, inbox, false);
  nextTransaction_ = exchange.nextTransaction();
  auto device = exchange.devices().at(0);
  {
    const std::lock_guard lock(viewMu_);
    for (auto& listed : view_.devices)
      if (listed.target == *target) {
        // A row that could not be read again keeps what was known.
        if (device.info) {
          listed = device;
        } else {
          listed.problems = device.problems;
        }
        device = listed;
      }
  }
  return {TalkOutcome::done, std::move(device)};
}

}  // namespace desk::rdm
