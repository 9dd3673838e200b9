#include "output/plan.hpp"

#include "net/endpoints.hpp"
#include "texts/texts.hpp"
#include "wire/artdmx.hpp"

#include <algorithm>

namespace desk::output {
namespace {

constexpr std::uint32_t sacnFirst = 1;
constexpr std::uint32_t sacnLast = wire::e131HighestUniverse;
constexpr std::uint32_t artNetLast = 32767;

std::string_view refusal(const wire::RouteEntry& route) {
  if (route.protocol == wire::RouteProtocol::sacn) {
    return route.out >= sacnFirst && route.out <= sacnLast ? std::string_view{} : texts::routeBadSacn;
  }
  return route.out <= artNetLast ? std::string_view{} : texts::routeBadArtNet;
}

}  // namespace

net::Ipv4 sacnGroup(std::uint32_t universe) {
  return {net::sacnGroupFirst, net::sacnGroupSecond, static_cast<std::uint8_t>((universe >> 8) & 0xff),
          static_cast<std::uint8_t>(universe & 0xff)};
}

OutputPlan::OutputPlan() {
  // The page's own start: every universe on Art-Net, at its index.
  for (std::size_t i = 0; i < routes_.size(); ++i) routes_[i] = {wire::RouteProtocol::artNet, std::uint32_t(i)};
  artNetSequence_.fill(1);
  sacnSequence_.fill(1);
}

void OutputPlan::apply(const wire::OutputUpdate& update) {
  for (const auto& entry : update.levels) levels_[entry.universe - 1] = entry.slots;
  if (update.routes) std::copy(update.routes->begin(), update.routes->end(), routes_.begin());
  if (update.active) active_ = *update.active;
  if (update.targets) targets_ = *update.targets;
  if (update.source) source_ = *update.source;
  if (update.fps) fps_ = *update.fps;
  for (const auto& entry : update.numbering) {
    artNetSequence_[entry.universe - 1] = entry.artNet;
    sacnSequence_[entry.universe - 1] = entry.sacn;
  }
  if (update.priority) priority_ = *update.priority;
  if (update.addressPriorities) replaceAddressPriorities(*update.addressPriorities);
}

// An entry that changes is due in the next frame; one resent unchanged keeps
// its cadence.
void OutputPlan::replaceAddressPriorities(const std::vector<wire::UniverseAddressPriorities>& set) {
  for (std::uint8_t universe = 1; universe <= wire::pageUniverseCount; ++universe) {
    auto& held = addressPriorities_[universe - 1];
    const auto entry = std::ranges::find(set, universe, &wire::UniverseAddressPriorities::universe);
    if (entry == set.end()) {
      held.reset();
    } else if (held != entry->priorities) {
      held = entry->priorities;
      addressPriorityDue_[universe - 1].reset();
    }
  }
}

void OutputPlan::start() {
  addressPriorityDue_.fill(std::nullopt);
}

// Numbers run 1 to 255 and round again; 0 is never sent.
std::uint8_t OutputPlan::nextSequence(std::uint8_t& counter) {
  const auto sequence = counter;
  counter = counter == 255 ? 1 : counter + 1;
  return sequence;
}

Job OutputPlan::dataJob(std::uint8_t universe) {
  const auto& route = routes_[universe - 1];
  const auto& slots = levels_[universe - 1];
  Job job;
  if (route.protocol == wire::RouteProtocol::sacn) {
    job.label = texts::sacnTarget(route.out);
  } else {
    job.label = texts::artNetTarget(route.out);
  }
  if (auto refused = refusal(route); !refused.empty()) {
    job.failure = refused;
    return job;
  }
  if (route.protocol == wire::RouteProtocol::sacn) {
    const auto bytes = wire::e131Data(route.out, slots, nextSequence(sacnSequence_[universe - 1]), priority_, cid_);
    job.packet = Packet{{bytes.begin(), bytes.end()}, {sacnGroup(route.out)}, net::sacnPort, true, false};
    return job;
  }
  // Without a node the counter stays: the first packet a node gets is the next.
  if (targets_.empty()) {
    job.failure = texts::waitingForNode;
    return job;
  }
  const auto bytes = wire::artDmx(route.out, slots, nextSequence(artNetSequence_[universe - 1]));
  job.packet = Packet{{bytes.begin(), bytes.end()}, targets_, net::artNetPort, false, false};
  job.label = texts::artNetNodesTarget(route.out, targets_.size());
  return job;
}

// Shares the universe's numbering with its data packets: receivers see one
// stream per universe and source.
void OutputPlan::addressPriorityJob(std::uint8_t universe, bool cameOnWire, Clock::time_point now,
                                    std::vector<Job>& jobs) {
  const auto& priorities = addressPriorities_[universe - 1];
  auto& due = addressPriorityDue_[universe - 1];
  if (!priorities || (!cameOnWire && due && now < *due)) return;
  const auto out = routes_[universe - 1].out;
  const auto bytes =
      wire::e131AddressPriority(out, *priorities, nextSequence(sacnSequence_[universe - 1]), priority_, cid_);
  jobs.push_back({Packet{{bytes.begin(), bytes.end()}, {sacnGroup(out)}, net::sacnPort, true, false}, {}, {}});
  due = now + addressPriorityInterval;
}

void OutputPlan::terminate(std::uint8_t universe, std::uint32_t out, std::vector<Job>& jobs) {
  for (int i = 0; i < terminatingPackets; ++i) {
    const auto bytes = wire::e131Data(out, levels_[universe - 1], nextSequence(sacnSequence_[universe - 1]), priority_,
                                      cid_, wire::streamTerminated);
    jobs.push_back({Packet{{bytes.begin(), bytes.end()}, {sacnGroup(out)}, net::sacnPort, true, false}, {}, {}});
  }
}

std::vector<Job> OutputPlan::frame(Clock::time_point now, bool announce) {
  std::vector<Job> data;
  std::map<std::uint32_t, std::uint8_t> current;
  decltype(sacnSentTo_) sentTo{};
  data.reserve(active_.size());
  for (const auto universe : active_) {
    const auto& route = routes_[universe - 1];
    const bool sacn = route.protocol == wire::RouteProtocol::sacn && refusal(route).empty();
    if (sacn) addressPriorityJob(universe, sacnSentTo_[universe - 1] != route.out, now, data);
    data.push_back(dataJob(universe));
    if (sacn) {
      current[route.out] = universe;
      sentTo[universe - 1] = route.out;
    }
  }
  sacnSentTo_ = sentTo;
  std::vector<Job> jobs;
  if (announce && !current.empty() && (!discoveryDue_ || now >= *discoveryDue_)) {
    std::vector<std::uint32_t> outs;
    for (const auto& entry : current) outs.push_back(entry.first);
    for (auto& page : wire::e131DiscoveryPages(outs, cid_)) {
      jobs.push_back({Packet{std::move(page), {net::universeDiscoveryGroup}, net::sacnPort, true, true}, {}, {}});
    }
    discoveryDue_ = now + discoveryInterval;
  }
  std::move(data.begin(), data.end(), std::back_inserter(jobs));
  for (const auto& [out, universe] : onWire_) {
    if (!current.contains(out)) terminate(universe, out, jobs);
  }
  onWire_ = std::move(current);
  return jobs;
}

std::vector<Job> OutputPlan::leave() {
  std::vector<Job> jobs;
  for (const auto& [out, universe] : onWire_) terminate(universe, out, jobs);
  onWire_.clear();
  sacnSentTo_.fill(std::nullopt);
  discoveryDue_.reset();
  return jobs;
}

}  // namespace desk::output
