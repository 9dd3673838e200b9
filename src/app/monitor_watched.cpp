/*
 * Keeps ready-made texts for each heard universe, and for each page the stamps of what it was last
 * given. A beat asks wants which universes to read, passes the result to hear, then calls textFor
 * for each page. Comparing stamps there decides between no message, a universe's name and its
 * whole text.
 */
#include "app/monitor_watched.hpp"

#include "app/monitor_json.hpp"

#include <algorithm>
#include <string_view>

namespace desk::app {
namespace {

bool sendsAddressPriority(const monitor::SourceRows& rows) {
  return std::any_of(rows.sacn.begin(), rows.sacn.end(),
                     [](const monitor::SacnRow& row) { return row.sendsAddressPriority; });
}

}  // namespace

bool WatchedTexts::wants(const monitor::UniverseKey& key, std::uint64_t version) const {
  // Any difference counts, not only a higher version.
  const auto known = heard_.find(key);
  return known == heard_.end() || known->second.version != version;
}

void WatchedTexts::hear(const std::vector<HeardUniverse>& heard) {
  std::vector<monitor::UniverseKey> keys;
  keys.reserve(heard.size());
  for (const auto& read : heard) {
    keys.push_back(read.key);
    const auto [at, fresh] = heard_.try_emplace(read.key);
    if (read.merged)
      take(at->second, read.key, read, fresh);
    else if (fresh)
      heard_.erase(at);  // never read whole: nothing to show of it yet
  }
  // Sorted for the binary search below. Universes that came without a merge are among the keys
  // too, so they keep their earlier texts.
  std::sort(keys.begin(), keys.end());
  std::erase_if(heard_, [&](const auto& entry) { return !std::binary_search(keys.begin(), keys.end(), entry.first); });
}

void WatchedTexts::take(Universe& universe, const monitor::UniverseKey& key, const HeardUniverse& read, bool fresh) {
  // Noted even if nothing below differs, so that wants does not ask for this version again.
  universe.version = read.version;
  // Levels alone say nothing of 0xDD: the page needs the winners' own
  // priorities only where a source sends them.
  const bool priorities = key.protocol == monitor::Protocol::sacn && sendsAddressPriority(read.sources);
  // `fresh` is tested because a new entry's default merge could equal the one read, which would
  // leave `whole` empty. A new universe might get stamps 1 and 2; if its levels then change,
  // `whole` moves to 3 and the sources stay at 2.
  if (fresh || *read.merged != universe.merged || priorities != universe.priorities) {
    universe.merged = *read.merged;
    universe.priorities = priorities;
    universe.whole = watchedUniverseText(key, universe.merged, priorities);
    universe.wholeStamp = ++stamps_;
  }
  if (fresh) universe.named = watchedUniverseText(key);
  auto sources = watchedSourceTexts(read.sources);
  if (fresh || sources != universe.sources) {
    universe.sources = std::move(sources);
    universe.sourcesStamp = ++stamps_;
  }
}

std::optional<std::string> WatchedTexts::textFor(std::uint64_t page, const std::vector<monitor::UniverseKey>& keys,
                                                 bool afresh) {
  // A page not seen before gets an empty record here, so its first message goes out whole, even
  // with nothing heard.
  auto& sent = pages_[page];
  if (afresh) sent.reset();
  SentUniverses now;
  now.reserve(keys.size());
  std::vector<std::string_view> universes;
  std::vector<std::string_view> sources;
  for (const auto& key : keys) {
    const auto found = heard_.find(key);
    // A universe no longer heard is missing from `now`, which then differs from `sent`, so the
    // page gets a message without it.
    if (found == heard_.end()) continue;
    const auto& universe = found->second;
    now.push_back({key, universe.wholeStamp, universe.sourcesStamp});
    bool unchanged = false;
    if (sent) {
      // This search relies on `sent` being ascending, which holds only if the caller's keys are.
      const auto before =
          std::lower_bound(sent->begin(), sent->end(), key,
                           [](const Sent& entry, const monitor::UniverseKey& k) { return entry.key < k; });
      unchanged = before != sent->end() && before->key == key && before->whole == universe.wholeStamp;
    }
    // Only the merge is shortened to a name; the sources go in full each time. The views point
    // into heard_, which must stay untouched until the text is joined.
    universes.push_back(unchanged ? universe.named : universe.whole);
    sources.insert(sources.end(), universe.sources.begin(), universe.sources.end());
  }
  if (sent && *sent == now) return std::nullopt;
  auto text = watchedText(universes, sources);
  // Recorded before the message is queued, so a caller that fails to queue it must call unsent.
  sent = std::move(now);
  return text;
}

void WatchedTexts::unsent(std::uint64_t page) {
  // Looked up with find so that an unknown page gains no entry.
  if (const auto found = pages_.find(page); found != pages_.end()) found->second.reset();
}

void WatchedTexts::keepPages(const std::vector<std::uint64_t>& open) {
  std::erase_if(pages_,
                [&](const auto& entry) { return std::find(open.begin(), open.end(), entry.first) == open.end(); });
}

}  // namespace desk::app
