/*
 * Folds the contributions one at a time into a running winner per address.
 */
#include "monitor/merge.hpp"

namespace desk::monitor {

Merged merge(std::span<const Contribution> sources) {
  Merged merged;
  for (const auto& source : sources) {
    for (std::size_t address = 0; address < wire::dmxSlotCount; ++address) {
      const auto priority = source.addressPriorities ? (*source.addressPriorities)[address] : source.priority;
      // Only a per-address 0 gives the address up; a source-wide priority of 0 still competes.
      if (source.addressPriorities && priority == 0) continue;
      const auto level = (*source.levels)[address];
      // Without the noSource test, level 0 at priority 0 could never win an untouched address.
      const bool wins = merged.winners[address] == noSource || priority > merged.priorities[address] ||
                        (priority == merged.priorities[address] && level > merged.levels[address]);
      if (!wins) continue;
      merged.levels[address] = level;
      merged.priorities[address] = priority;
      merged.winners[address] = source.id;
    }
  }
  return merged;
}

}  // namespace desk::monitor
