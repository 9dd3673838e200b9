#include "wire/output_message.hpp"

#include "wire/bytes.hpp"

#include <algorithm>

namespace desk::wire {
namespace {

enum class Section : std::uint8_t {
  levels = 1,
  routes = 2,
  active = 3,
  targets = 4,
  source = 5,
  rate = 6,
  numbering = 7,
  priority = 8,
  addressPriorities = 9
};
constexpr std::uint8_t lastSection = 9;
constexpr std::size_t sectionHeader = 5;  // tag and length
constexpr std::size_t levelsEntry = 1 + dmxSlotCount;
constexpr std::size_t routeEntry = 5;
constexpr std::size_t sourceLength = 5;
constexpr std::size_t numberingEntry = 3;
constexpr std::size_t addressPrioritiesEntry = 1 + dmxSlotCount;

bool isPageUniverse(std::uint8_t universe) {
  return universe >= 1 && universe <= pageUniverseCount;
}

std::optional<std::string_view> readLevels(std::span<const std::uint8_t> body, OutputUpdate& update) {
  if (body.size() % levelsEntry != 0) return "levels cut in an entry";
  for (std::size_t at = 0; at < body.size(); at += levelsEntry) {
    UniverseLevels entry;
    entry.universe = body[at];
    if (!isPageUniverse(entry.universe)) return "levels of a universe not 1 to 99";
    std::copy_n(body.begin() + at + 1, dmxSlotCount, entry.slots.begin());
    update.levels.push_back(entry);
  }
  return std::nullopt;
}

std::optional<std::string_view> readRoutes(std::span<const std::uint8_t> body, OutputUpdate& update) {
  if (body.size() % routeEntry != 0) return "routes cut in an entry";
  if (body.size() / routeEntry > pageUniverseCount) return "more than 99 routes";
  auto& routes = update.routes.emplace();
  for (std::size_t at = 0; at < body.size(); at += routeEntry) {
    const auto protocol = body[at];
    if (protocol != 1 && protocol != 2) return "unknown route protocol";
    routes.push_back({static_cast<RouteProtocol>(protocol), bigEndian32(body, at + 1)});
  }
  return std::nullopt;
}

std::optional<std::string_view> readActive(std::span<const std::uint8_t> body, OutputUpdate& update) {
  if (body.size() > pageUniverseCount) return "more than 99 active universes";
  auto& active = update.active.emplace();
  for (const auto universe : body) {
    if (!isPageUniverse(universe)) return "active universe not 1 to 99";
    if (std::ranges::find(active, universe) != active.end()) return "active universe twice";
    active.push_back(universe);
  }
  return std::nullopt;
}

std::optional<std::string_view> readTargets(std::span<const std::uint8_t> body, OutputUpdate& update) {
  if (body.size() % 4 != 0) return "targets cut in an address";
  if (body.size() / 4 > targetsMax) return "more than 1024 targets";
  auto& targets = update.targets.emplace();
  for (std::size_t at = 0; at < body.size(); at += 4)
    targets.push_back({body[at], body[at + 1], body[at + 2], body[at + 3]});
  return std::nullopt;
}

std::optional<std::string_view> readSource(std::span<const std::uint8_t> body, OutputUpdate& update) {
  if (body.size() != sourceLength) return "source not 5 bytes";
  if (body[0] > static_cast<std::uint8_t>(SourceKind::unusable)) return "unknown source kind";
  SourceSetting source{static_cast<SourceKind>(body[0]), {body[1], body[2], body[3], body[4]}};
  if (source.kind != SourceKind::address && source.address != net::Ipv4{}) return "source address without its kind";
  update.source = source;
  return std::nullopt;
}

std::optional<std::string_view> readRate(std::span<const std::uint8_t> body, OutputUpdate& update) {
  if (body.size() != 1) return "rate not 1 byte";
  if (body[0] < 1 || body[0] > highestFrameRate) return "rate not 1 to 44";
  update.fps = body[0];
  return std::nullopt;
}

std::optional<std::string_view> readNumbering(std::span<const std::uint8_t> body, OutputUpdate& update) {
  if (body.size() % numberingEntry != 0) return "numbering cut in an entry";
  if (body.size() / numberingEntry > pageUniverseCount) return "more than 99 numberings";
  for (std::size_t at = 0; at < body.size(); at += numberingEntry) {
    const UniverseNumbering entry{body[at], body[at + 1], body[at + 2]};
    if (!isPageUniverse(entry.universe)) return "numbering of a universe not 1 to 99";
    if (entry.artNet == 0 || entry.sacn == 0) return "sequence number 0";
    update.numbering.push_back(entry);
  }
  return std::nullopt;
}

std::optional<std::string_view> readPriority(std::span<const std::uint8_t> body, OutputUpdate& update) {
  if (body.size() != 1) return "priority not 1 byte";
  if (body[0] < 1 || body[0] > e131MaxPriority) return "priority not 1 to 200";
  update.priority = body[0];
  return std::nullopt;
}

std::optional<std::string_view> readAddressPriorities(std::span<const std::uint8_t> body, OutputUpdate& update) {
  if (body.size() % addressPrioritiesEntry != 0) return "address priorities cut in an entry";
  auto& set = update.addressPriorities.emplace();
  for (std::size_t at = 0; at < body.size(); at += addressPrioritiesEntry) {
    UniverseAddressPriorities entry;
    entry.universe = body[at];
    if (!isPageUniverse(entry.universe)) return "address priorities of a universe not 1 to 99";
    if (std::ranges::any_of(set, [&](const auto& seen) { return seen.universe == entry.universe; }))
      return "address priorities of a universe twice";
    const auto priorities = body.subspan(at + 1, dmxSlotCount);
    if (std::ranges::any_of(priorities, [](std::uint8_t p) { return p > e131MaxPriority; }))
      return "address priority above 200";
    std::ranges::copy(priorities, entry.priorities.begin());
    set.push_back(entry);
  }
  return std::nullopt;
}

std::optional<std::string_view> readUpdate(std::span<const std::uint8_t> rest, OutputUpdate& update) {
  bool seen[lastSection + 1] = {};
  while (!rest.empty()) {
    if (rest.size() < sectionHeader) return "section cut in its header";
    const auto tag = rest[0];
    const auto length = bigEndian32(rest, 1);
    if (length > rest.size() - sectionHeader) return "section longer than the message";
    if (tag < 1 || tag > lastSection) return "unknown section";
    if (seen[tag]) return "section twice";
    seen[tag] = true;
    const auto body = rest.subspan(sectionHeader, length);
    std::optional<std::string_view> error;
    switch (static_cast<Section>(tag)) {
      case Section::levels: error = readLevels(body, update); break;
      case Section::routes: error = readRoutes(body, update); break;
      case Section::active: error = readActive(body, update); break;
      case Section::targets: error = readTargets(body, update); break;
      case Section::source: error = readSource(body, update); break;
      case Section::rate: error = readRate(body, update); break;
      case Section::numbering: error = readNumbering(body, update); break;
      case Section::priority: error = readPriority(body, update); break;
      case Section::addressPriorities: error = readAddressPriorities(body, update); break;
    }
    if (error) return error;
    rest = rest.subspan(sectionHeader + length);
  }
  return std::nullopt;
}

}  // namespace

std::variant<OutputMessage, OutputMessageError> readOutputMessage(std::span<const std::uint8_t> message) {
  if (message.empty()) return OutputMessageError{"empty message"};
  if (message[0] != levelMessageVersion) return OutputMessageError{"unknown version"};
  if (message.size() < 2) return OutputMessageError{"message cut before its kind"};
  const auto kind = message[1];
  const auto body = message.subspan(2);
  OutputMessage read;
  read.kind = static_cast<OutputMessageKind>(kind);
  switch (read.kind) {
    case OutputMessageKind::claim:
      if (body.size() != read.cid.size()) return OutputMessageError{"claim without its 16-byte CID"};
      std::ranges::copy(body, read.cid.begin());
      return read;
    case OutputMessageKind::update:
      if (auto error = readUpdate(body, read.update)) return OutputMessageError{*error};
      return read;
    case OutputMessageKind::burst:
      if (body.size() != 1 || body[0] == 0) return OutputMessageError{"burst without its frame count"};
      read.frames = body[0];
      return read;
    case OutputMessageKind::start:
    case OutputMessageKind::stop:
    case OutputMessageKind::status:
      if (!body.empty()) return OutputMessageError{"bytes after a message without body"};
      return read;
  }
  return OutputMessageError{"unknown message kind"};
}

}  // namespace desk::wire
