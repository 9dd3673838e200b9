#include "liveness/liveness.hpp"

#include "log/log.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace desk::liveness {

bool shouldExit(Clock::time_point started, Clock::time_point lastBeat, bool seenBeat, Clock::time_point now) {
  const bool ready = seenBeat || now - started > gracePeriod;
  return ready && now - lastBeat > idleLimit;
}

void Heartbeats::noteHeartbeat() {
  const auto now = Clock::now();
  std::lock_guard lock(beatMu_);
  lastBeat_ = now;
  seenBeat_ = true;
}

bool Heartbeats::shouldExitAt(Clock::time_point now) {
  std::lock_guard lock(beatMu_);
  return shouldExit(started_, lastBeat_, seenBeat_, now);
}

void watchHeartbeat(Heartbeats& beats) {
  for (;;) {
    std::this_thread::sleep_for(checkPeriod);
    if (beats.shouldExitAt(Clock::now())) {
      log::event("quit: no heartbeat came in time");
      exitNow(0);
    }
  }
}

namespace {

std::function<void()> lastWordsToSay;
std::atomic<bool> lastWordsSaid{false};

}  // namespace

void beforeExit(std::function<void()> lastWords) {
  lastWordsToSay = std::move(lastWords);
}

void exitNow(int code) {
  if (lastWordsToSay && !lastWordsSaid.exchange(true)) {
    try {
      lastWordsToSay();
    } catch (...) {
      // Leaving regardless.
    }
  }
  log::flushSummaries();
  std::_Exit(code);
}

}  // namespace desk::liveness
