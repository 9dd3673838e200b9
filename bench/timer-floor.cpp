// The timing floor of this machine for bench/frames: one bare thread that
// sleeps to absolute deadlines at the given rate, as the output's clock does,
// but sends nothing. Prints one JSON line: the rate reached, the lowest
// one-second count and the p99 of |interval - 1/fps| in milliseconds.
//   timer-floor <fps> <seconds>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void sleepUntil(std::int64_t at) {
  timespec t{};
  t.tv_sec = at / 1'000'000'000;
  t.tv_nsec = at % 1'000'000'000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: timer-floor <fps> <seconds>\n");
    return 2;
  }
  const int fps = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  if (fps < 1 || seconds < 1) return 2;
  // The same request the output's clock makes; refused without a real-time allowance.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  const bool raised = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;

  const std::int64_t start = nowNs();
  const std::int64_t frames = std::int64_t{fps} * seconds;
  std::vector<std::int64_t> woke;
  woke.reserve(frames + 1);
  for (std::int64_t n = 0; n <= frames; ++n) {
    sleepUntil(start + n * 1'000'000'000 / fps);
    woke.push_back(nowNs());
  }
  std::vector<double> jitter;
  const double period = 1000.0 / fps;
  for (std::size_t i = 1; i < woke.size(); ++i) jitter.push_back(std::fabs((woke[i] - woke[i - 1]) / 1e6 - period));
  std::sort(jitter.begin(), jitter.end());
  std::vector<int> perSecond(seconds, 0);
  for (const auto at : woke) {
    const auto second = (at - start) / 1'000'000'000;
    if (second < seconds) perSecond[second] += 1;
  }
  const double elapsed = (woke.back() - start) / 1e9;
  std::printf("{\"rate\":%.2f,\"lowest\":%d,\"jitterP99\":%.3f,\"raised\":%s}\n", (woke.size() - 1) / elapsed,
              *std::min_element(perSecond.begin(), perSecond.end()),
              jitter[std::min(jitter.size() - 1, static_cast<std::size_t>(0.99 * jitter.size()))],
              raised ? "true" : "false");
  return 0;
}
