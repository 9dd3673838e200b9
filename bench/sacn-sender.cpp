// The load of bench/monitor: one sACN console on the loopback, sending an
// E1.31 data packet to the group of every universe 1..N each frame, all of a
// frame in one sendmmsg, at the given rate to absolute deadlines. Its CID
// and its source address follow from its number, so that several of these
// are several sources. Some levels move every frame. Prints one JSON line:
// datagrams sent, datagrams the system refused, frames skipped because the
// process was woken too late.
//   sacn-sender <number 1..200> <priority 0..200> <universes 1..200> <fps> <seconds>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int sacnPort = 5568;
constexpr std::size_t slotCount = 512;
constexpr std::size_t dataLength = 638;
using Packet = std::array<unsigned char, dataLength>;

// Where the fields of a data packet sit (root, framing and DMP layers).
namespace at {
constexpr std::size_t preambleSize = 0;
constexpr std::size_t acnId = 4;
constexpr std::size_t rootFlags = 16;
constexpr std::size_t rootVector = 18;
constexpr std::size_t cid = 22;
constexpr std::size_t framingFlags = 38;
constexpr std::size_t framingVector = 40;
constexpr std::size_t sourceName = 44;
constexpr std::size_t priority = 108;
constexpr std::size_t sequence = 111;
constexpr std::size_t universe = 113;
constexpr std::size_t dmpFlags = 115;
constexpr std::size_t dmpVector = 117;
constexpr std::size_t addressType = 118;
constexpr std::size_t increment = 121;
constexpr std::size_t valueCount = 123;
constexpr std::size_t slots = 126;  // after the start code, 0
}  // namespace at

void put16(Packet& p, std::size_t offset, unsigned value) {
  p[offset] = static_cast<unsigned char>(value >> 8);
  p[offset + 1] = static_cast<unsigned char>(value);
}

// A layer's flags (0x7) over its length, which runs from its own first byte
// to the end of the packet.
void putLayerLength(Packet& p, std::size_t offset) {
  put16(p, offset, 0x7000 | static_cast<unsigned>(dataLength - offset));
}

Packet dataPacket(int source, int priority, int universe) {
  Packet p{};
  put16(p, at::preambleSize, 0x0010);
  std::memcpy(&p[at::acnId], "ASC-E1.17\0\0\0", 12);
  putLayerLength(p, at::rootFlags);
  p[at::rootVector + 3] = 4;  // data
  for (std::size_t i = 0; i < 16; ++i) p[at::cid + i] = static_cast<unsigned char>(0xb0 + i * 7 + source);
  putLayerLength(p, at::framingFlags);
  p[at::framingVector + 3] = 2;  // data packet
  std::snprintf(reinterpret_cast<char*>(&p[at::sourceName]), 64, "Bench console %d", source);
  p[at::priority] = static_cast<unsigned char>(priority);
  put16(p, at::universe, static_cast<unsigned>(universe));
  putLayerLength(p, at::dmpFlags);
  p[at::dmpVector] = 2;       // set property
  p[at::addressType] = 0xa1;  // one-byte data at two-byte addresses
  put16(p, at::increment, 1);
  put16(p, at::valueCount, slotCount + 1);
  for (std::size_t i = 0; i < slotCount; ++i) p[at::slots + i] = static_cast<unsigned char>(i * source);
  return p;
}

std::int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void sleepUntil(std::int64_t due) {
  timespec t{};
  t.tv_sec = due / 1'000'000'000;
  t.tv_nsec = due % 1'000'000'000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

int openSender(int source) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<std::uint32_t>(source));
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0)
    return -1;
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: sacn-sender <number> <priority> <universes> <fps> <seconds>\n");
    return 2;
  }
  const int source = std::atoi(argv[1]);
  const int priority = std::atoi(argv[2]);
  const int universes = std::atoi(argv[3]);
  const int fps = std::atoi(argv[4]);
  const int seconds = std::atoi(argv[5]);
  if (source < 1 || source > 200 || priority < 0 || priority > 200 || universes < 1 || universes > 200 || fps < 1 ||
      fps > 100 || seconds < 1 || seconds > 600)
    return 2;
  const int fd = openSender(source);
  if (fd < 0) {
    std::perror("sacn-sender");
    return 1;
  }

  std::vector<Packet> packets;
  std::vector<sockaddr_in> groups(universes);
  std::vector<iovec> pieces(universes);
  std::vector<mmsghdr> messages(universes);
  for (int u = 0; u < universes; ++u) packets.push_back(dataPacket(source, priority, u + 1));
  for (int u = 0; u < universes; ++u) {
    groups[u].sin_family = AF_INET;
    groups[u].sin_port = htons(sacnPort);
    groups[u].sin_addr.s_addr = htonl(0xEFFF0000u | static_cast<std::uint32_t>(u + 1));
    pieces[u] = {packets[u].data(), dataLength};
    messages[u].msg_hdr.msg_name = &groups[u];
    messages[u].msg_hdr.msg_namelen = sizeof groups[u];
    messages[u].msg_hdr.msg_iov = &pieces[u];
    messages[u].msg_hdr.msg_iovlen = 1;
  }

  const std::int64_t period = 1'000'000'000 / fps;
  const std::int64_t start = nowNs();
  const std::int64_t frames = std::int64_t{fps} * seconds;
  long long sent = 0;
  long long refused = 0;
  long long skipped = 0;
  for (std::int64_t n = 0; n < frames; ++n) {
    sleepUntil(start + n * period);
    // A frame more than two periods late is skipped, as a console's clock
    // does, rather than sent in a burst with the ones after it.
    const std::int64_t behind = (nowNs() - start) / period - n;
    if (behind > 2) {
      skipped += behind;
      n += behind - 1;
      continue;
    }
    // The frame's moving levels: a chase over the universe and one address
    // counting up.
    for (auto& p : packets) {
      p[at::sequence] = static_cast<unsigned char>(p[at::sequence] + 1);
      p[at::slots + (n % slotCount)] = static_cast<unsigned char>(n);
      p[at::slots] = static_cast<unsigned char>(n * 3);
    }
    for (int done = 0; done < universes;) {
      const int went = sendmmsg(fd, &messages[done], static_cast<unsigned>(universes - done), 0);
      if (went > 0) {
        sent += went;
        done += went;
      } else if (went < 0 && errno != EINTR && errno != EAGAIN) {
        // This one datagram cannot go; the frame's others still may.
        ++refused;
        ++done;
      }
    }
  }
  std::printf("{\"sent\":%lld,\"refused\":%lld,\"skipped\":%lld}\n", sent, refused, skipped);
  close(fd);
  return 0;
}
