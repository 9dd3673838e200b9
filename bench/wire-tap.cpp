// The wire side of bench/frames: joins the sACN groups of universes 1..N on
// loopback and times every data packet by the kernel's receive timestamp, so
// that a busy listener does not add its own delays to the figures. Prints
// one JSON line: the median rate over the universes, the lowest one-second
// count of any universe, and the p99 of |interval - 1/fps| in milliseconds.
//   wire-tap <universes> <fps> <seconds>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int sacnPort = 5568;
constexpr std::size_t dataLength = 638;

std::int64_t realtimeNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int openTap(int universes) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  const int room = 8 * 1024 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(sacnPort);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  for (int u = 1; u <= universes; ++u) {
    ip_mreq group{};
    group.imr_multiaddr.s_addr = htonl(0xEFFF0000u | static_cast<std::uint32_t>(u));
    group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) return -1;
  }
  return fd;
}

// One datagram: its universe (0 for anything but a live data packet) and
// the kernel's time of arrival.
int receiveOne(int fd, std::int64_t& at) {
  unsigned char packet[dataLength + 1];
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(timespec))];
  iovec piece{packet, sizeof packet};
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = recvmsg(fd, &message, MSG_DONTWAIT);
  if (got < 0) return -1;
  at = realtimeNs();
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec t{};
      std::memcpy(&t, CMSG_DATA(c), sizeof t);
      at = std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    }
  }
  // Stream_Terminated packets end a stream; they are not frames.
  if (static_cast<std::size_t>(got) != dataLength || (packet[112] & 0x40) != 0) return 0;
  return packet[113] << 8 | packet[114];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: wire-tap <universes> <fps> <seconds>\n");
    return 2;
  }
  const int universes = std::atoi(argv[1]);
  const int fps = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  if (universes < 1 || universes > 255 || fps < 1 || seconds < 1) return 2;
  const int fd = openTap(universes);
  if (fd < 0) {
    std::perror("wire-tap");
    return 1;
  }

  std::vector<std::vector<std::int64_t>> arrivals(universes + 1);
  const std::int64_t start = realtimeNs();
  const std::int64_t end = start + std::int64_t{seconds} * 1'000'000'000;
  pollfd waiting{fd, POLLIN, 0};
  while (realtimeNs() < end) {
    if (poll(&waiting, 1, 50) <= 0) continue;
    std::int64_t at = 0;
    for (int universe; (universe = receiveOne(fd, at)) >= 0;) {
      if (universe >= 1 && universe <= universes && at >= start && at < end) arrivals[universe].push_back(at);
    }
  }

  const double period = 1000.0 / fps;
  std::vector<double> rates;
  std::vector<double> jitter;
  int lowest = fps * 2;
  for (int u = 1; u <= universes; ++u) {
    const auto& times = arrivals[u];
    rates.push_back(static_cast<double>(times.size()) / seconds);
    std::vector<int> perSecond(seconds, 0);
    for (const auto at : times) perSecond[(at - start) / 1'000'000'000] += 1;
    lowest = std::min(lowest, *std::min_element(perSecond.begin(), perSecond.end()));
    for (std::size_t i = 1; i < times.size(); ++i)
      jitter.push_back(std::fabs((times[i] - times[i - 1]) / 1e6 - period));
  }
  std::sort(rates.begin(), rates.end());
  std::sort(jitter.begin(), jitter.end());
  const double p99 =
      jitter.empty() ? -1 : jitter[std::min(jitter.size() - 1, static_cast<std::size_t>(0.99 * jitter.size()))];
  std::printf("{\"rate\":%.2f,\"lowest\":%d,\"jitterP99\":%.3f}\n", rates[rates.size() / 2], lowest, p99);
  close(fd);
  return 0;
}
