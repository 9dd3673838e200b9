/*
 * Picks the display text for a source's state.
 */
#include "monitor/rows.hpp"

#include "texts/texts.hpp"

namespace desk::monitor {

std::string_view stateText(SourceState state) {
  switch (state) {
    case SourceState::sending: return texts::monitorSending;
    case SourceState::unstable: return texts::monitorUnstable;
    case SourceState::lost: return texts::monitorLost;
    case SourceState::terminated: return texts::monitorTerminated;
  }
  // Reached only by a value outside the four enumerators; the view is then empty.
  return {};
}

}  // namespace desk::monitor
