// The readers beside the desk in bench/monitor: joins the sACN groups of
// universes first..first+count-1 on loopback the way the desk's receiver does
// (UDP 5568 shared by address reuse, each socket hearing only its own groups,
// at most the system's per-socket limit of groups on one, 1 MiB of receive
// buffer) and reads them with one epoll and one recvfrom a datagram.
//   discard: the bare reader, which reads and drops every datagram; the cost
//            of hearing the groups at all.
//   count:   the tap of the desk's own output, which times each data packet
//            by the kernel's receive stamp and counts it for its universe.
// Prints "joined" once every group is joined, then reads until the time is
// up or SIGTERM comes, and prints one JSON line: datagrams read, sockets
// used, and in count mode the median and lowest rate over the universes.
//   group-reader discard|count <first universe> <count> <seconds>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr int sacnPort = 5568;
constexpr int receiveBufferBytes = 1 << 20;
constexpr std::size_t datagramRoom = 2048;
constexpr std::size_t dataLength = 638;
constexpr std::size_t optionsAt = 112;
constexpr std::size_t universeAt = 113;
constexpr unsigned char streamTerminated = 0x40;

volatile sig_atomic_t stopping = 0;

std::int64_t realtimeNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int groupsPerSocket() {
  std::ifstream setting("/proc/sys/net/ipv4/igmp_max_memberships");
  int value = 0;
  return setting >> value && value > 0 ? value : 20;
}

int openReader(bool stamped) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  const int on = 1;
  const int off = 0;
  const int room = receiveBufferBytes;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(sacnPort);
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) != 0 ||
      (stamped && setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return -1;
  return fd;
}

bool join(int fd, int universe) {
  ip_mreq group{};
  group.imr_multiaddr.s_addr = htonl(0xEFFF0000u | static_cast<std::uint32_t>(universe));
  group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
  return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0;
}

// The output's data packets of each universe within the time: how many, the
// first's and the last's arrival. A rate from the interval between the first
// and the last packet does not move with where the edges of the time fall.
struct Tally {
  struct Arrivals {
    long packets = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
  };
  int firstUniverse = 0;
  std::int64_t from = 0;
  std::int64_t until = 0;
  std::vector<Arrivals> universes;

  void count(const unsigned char* packet, ssize_t got, std::int64_t at) {
    if (static_cast<std::size_t>(got) != dataLength || (packet[optionsAt] & streamTerminated) != 0) return;
    const int index = (packet[universeAt] << 8 | packet[universeAt + 1]) - firstUniverse;
    if (index < 0 || index >= static_cast<int>(universes.size()) || at < from || at >= until) return;
    auto& u = universes[index];
    if (u.packets++ == 0) u.first = at;
    u.last = at;
  }

  // Packets a second of each universe, lowest first; 0 for one heard under twice.
  std::vector<double> rates() const {
    std::vector<double> out;
    for (const auto& u : universes)
      out.push_back(u.packets < 2 ? 0.0
                                  : static_cast<double>(u.packets - 1) * 1e9 / static_cast<double>(u.last - u.first));
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::int64_t stampOf(msghdr& message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec t{};
      std::memcpy(&t, CMSG_DATA(c), sizeof t);
      return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    }
  }
  return realtimeNs();
}

// Reads one socket dry; returns the datagrams read.
long drain(int fd, Tally* tally) {
  static unsigned char buffer[datagramRoom];
  long read = 0;
  for (;;) {
    sockaddr_in from{};
    if (!tally) {
      socklen_t length = sizeof from;
      if (recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) < 0) return read;
      ++read;
      continue;
    }
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(timespec))];
    iovec piece{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd, &message, 0);
    if (got < 0) return read;
    ++read;
    tally->count(buffer, got, stampOf(message));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool counting = argc == 5 && std::strcmp(argv[1], "count") == 0;
  if (argc != 5 || (!counting && std::strcmp(argv[1], "discard") != 0)) {
    std::fprintf(stderr, "usage: group-reader discard|count <first universe> <count> <seconds>\n");
    return 2;
  }
  const int first = std::atoi(argv[2]);
  const int universes = std::atoi(argv[3]);
  const int seconds = std::atoi(argv[4]);
  if (first < 1 || universes < 1 || first + universes > 64000 || seconds < 1 || seconds > 600) return 2;

  struct sigaction onTerm {};
  onTerm.sa_handler = [](int) { stopping = 1; };
  sigaction(SIGTERM, &onTerm, nullptr);

  const int epoll = epoll_create1(0);
  const int perSocket = groupsPerSocket();
  std::vector<int> sockets;
  for (int u = 0; u < universes; ++u) {
    if (u % perSocket == 0) {
      const int fd = openReader(counting);
      epoll_event wanted{};
      wanted.events = EPOLLIN;
      wanted.data.fd = fd;
      if (fd < 0 || epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &wanted) != 0) {
        std::perror("group-reader");
        return 1;
      }
      sockets.push_back(fd);
    }
    if (!join(sockets.back(), first + u)) {
      std::perror("group-reader: join");
      return 1;
    }
  }
  std::printf("joined\n");
  std::fflush(stdout);

  const std::int64_t start = realtimeNs();
  const std::int64_t end = start + std::int64_t{seconds} * 1'000'000'000;
  Tally tally{first, start, end, std::vector<Tally::Arrivals>(universes)};
  long read = 0;
  std::vector<epoll_event> ready(sockets.size());
  while (!stopping && realtimeNs() < end) {
    const int n = epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), 50);
    for (int i = 0; i < n; ++i) read += drain(ready[i].data.fd, counting ? &tally : nullptr);
  }
  // What arrived before the end and still waits is read too.
  for (const int fd : sockets) read += drain(fd, counting ? &tally : nullptr);

  std::printf("{\"read\":%ld,\"sockets\":%zu", read, sockets.size());
  if (counting) {
    const auto rates = tally.rates();
    std::printf(",\"rate\":%.2f,\"slowest\":%.2f", rates[rates.size() / 2], rates.front());
  }
  std::printf("}\n");
  for (const int fd : sockets) close(fd);
  close(epoll);
  return 0;
}
