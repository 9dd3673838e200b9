// Any datagram on the sACN port goes through the universe-discovery reader
// and, when it is one, the gathering of pages and the description; the
// relay's stricter check sees the same bytes.
#include "wire/universe_discovery.hpp"
#include "discovery/describe.hpp"
#include "discovery/findings.hpp"
#include "discovery/sacn_source.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace desk::discovery;
using namespace desk::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> packet(data, size);
  const auto page = readUniverseDiscovery(packet);
  const bool sendable = isSendableUniverseDiscovery(packet);
  if (sendable && !page) __builtin_trap();
  if (!page) return 0;
  // One listed universe per two bytes after the header, at most, none zero.
  if (size < 120 || page->universes.size() > (size - 120) / 2) __builtin_trap();
  if (std::find(page->universes.begin(), page->universes.end(), 0) != page->universes.end()) __builtin_trap();
  if (page->sourceName.size() > 64 || page->sourceName.find('\0') != std::string::npos) __builtin_trap();
  if (sendable && (page->universes.size() > 512 || !std::is_sorted(page->universes.begin(), page->universes.end())))
    __builtin_trap();

  // The same page twice and a second page of the source make one record.
  auto next = *page;
  next.page = static_cast<std::uint8_t>(page->page + 1);
  Findings found;
  found.addPage(*page, std::nullopt);
  found.addPage(*page, std::nullopt);
  found.addPage(next, std::nullopt);
  const auto nodes = found.nodes();
  if (nodes.size() != 1 || nodes[0].live || nodes[0].merging || !nodes[0].ip.empty() || nodes[0].cid.size() != 36)
    __builtin_trap();
  SacnSource source;
  source.add(*page);
  if (describeSource(source, boost::asio::ip::make_address("::ffff:10.1.2.3")).ip != "10.1.2.3") __builtin_trap();
  (void)desk::json::encode(toJson(nodes[0]));
  return 0;
}
