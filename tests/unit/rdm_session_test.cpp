// The RDM session against fake nodes in memory: every datagram it sends is
// answered (or dropped) by a small responder, on a clock the test moves.
#include "rdm/service.hpp"
#include "rdm/session.hpp"
#include "wire/artnet_header.hpp"
#include "wire/artnet_rdm.hpp"
#include "wire/artnet_tod.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace desk::rdm {
namespace {

namespace cc = wire::commandClass;
namespace pid = wire::pid;
using wire::Uid;

// The UID these tests give the desk; requests carry it as their source, and answers must name it
// as their destination.
constexpr Uid deskUid{0x7FF0, 0x00C0FFEE};
constexpr net::Ipv4 nodeA{10, 0, 0, 2};
constexpr net::Ipv4 nodeB{10, 0, 0, 3};

// State of one simulated responder. The defaults describe a device that answers everything at
// once, and a test changes just the fields it is about.
struct FakeDevice {
  Uid uid;
  std::uint16_t address = 1;
  std::uint8_t personality = 1;
  // Name and footprint in slots; personality counts from 1 into this list.
  std::vector<std::pair<std::string, std::uint16_t>> personalities = {{"Basic", 4}, {"Extended", 12}};
  std::string model = "Spot 1";
  bool labelKnown = true;
  int timersLeft = 0;        // answers ACK_TIMER to this many first requests
  bool queuedReady = false;  // an answer waits in the queue
  // The real answer held back after an ACK_TIMER, handed out on the next QUEUED_MESSAGE while
  // queuedReady is set.
  wire::RdmMessage queued;
  bool identifying = false;
};

// A node holding devices per Port-Address; `drop` decides per request
// whether the datagram is lost.
struct FakeNode {
  net::Ipv4 ip;
  // Keyed by the full Port-Address, Net in the upper byte: 0x0102 is Net 1, address 2.
  std::map<int, std::vector<FakeDevice>> lines;
  std::size_t blockSize = 200;  // UIDs per ArtTodData
  std::function<bool(const wire::RdmMessage&)> drop = [](const auto&) { return false; };
  // Holds every packet passed to handle, including requests that drop then loses, so tests can
  // inspect what the session sent and in which order.
  std::vector<std::vector<std::uint8_t>> received;

  // The pointer leads into the vector of that line and stays valid as long as no device is added
  // to it or removed.
  FakeDevice* find(int portAddress, const Uid& uid) {
    for (auto& device : lines[portAddress])
      if (device.uid == uid) return &device;
    return nullptr;
  }

  // Answers a table request with one packet per block. Seven UIDs at a blockSize of 3 give blocks
  // 0, 1 and 2 with 3, 3 and 1 UIDs, each stating the total of 7.
  std::vector<std::vector<std::uint8_t>> tables(int net, std::span<const std::uint8_t> addresses) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto low : addresses) {
      const int portAddress = (net << 8) | low;
      // An address the node does not hold gets no packet at all, so the session sees silence and
      // not an empty table.
      if (!lines.contains(portAddress)) continue;
      const auto& devices = lines[portAddress];
      std::uint8_t block = 0;
      // The "from == 0" part lets a line without devices through once, so it is reported as an
      // empty table.
      for (std::size_t from = 0; from < devices.size() || from == 0; from += blockSize, ++block) {
        wire::TodBlock tod;
        tod.portAddress = portAddress;
        tod.uidTotal = static_cast<std::uint16_t>(devices.size());
        tod.blockCount = block;
        for (std::size_t i = from; i < std::min(devices.size(), from + blockSize); ++i)
          tod.uids.push_back(devices[i].uid);
        out.push_back(wire::artTodData(tod));
        if (devices.empty()) break;
      }
    }
    return out;
  }

  // Builds the reply of one device and applies SETs to it. The order matters: QUEUED_MESSAGE is
  // served first so that it can collect a stored answer, then a pending timer postpones the
  // request, and after that the parameter itself is handled.
  wire::RdmMessage answer(FakeDevice& device, const wire::RdmMessage& request) {
    wire::RdmMessage reply;
    reply.destination = request.source;
    reply.source = device.uid;
    reply.transaction = request.transaction;
    reply.portOrResponse = wire::responseType::ack;
    // A response class is the request's class plus one: GET_COMMAND 0x20 becomes 0x21.
    reply.commandClass = static_cast<std::uint8_t>(request.commandClass + 1);
    reply.pid = request.pid;
    // Turns the reply already addressed above into a refusal and returns a copy, so the cases
    // below can return it directly.
    const auto nack = [&](std::uint16_t reason) {
      reply.portOrResponse = wire::responseType::nackReason;
      reply.data = wire::wordData(reason);
      return reply;
    };
    if (request.pid == pid::queuedMessage) {
      // With nothing stored the device answers with a STATUS_MESSAGES reply without data.
      if (!device.queuedReady) {
        reply.pid = pid::statusMessages;
        return reply;
      }
      device.queuedReady = false;
      // The stored answer still carries the transaction number of the original request; it has to
      // match the one that fetches it, or the session would ignore it.
      device.queued.transaction = request.transaction;
      return device.queued;
    }
    if (device.timersLeft > 0) {
      // Counted down before the recursive call: with timersLeft at 1 the inner call sees 0 and
      // produces the real answer, which is stored while the caller gets the ACK_TIMER.
      --device.timersLeft;
      device.queued = answer(device, request);
      device.queuedReady = true;
      reply.portOrResponse = wire::responseType::ackTimer;
      reply.data = wire::wordData(5);  // 500 ms
      return reply;
    }
    // Personalities count from 1, so number 2 reads index 1, "Extended" with 12 slots.
    const auto footprint = device.personalities[device.personality - 1].second;
    if (request.commandClass == cc::get) {
      switch (request.pid) {
        case pid::deviceInfo:
          reply.data =
              wire::deviceInfoData({0x0100, 7, 0x0101, 1, footprint, device.personality,
                                    static_cast<std::uint8_t>(device.personalities.size()), device.address, 0, 0});
          return reply;
        case pid::deviceModelDescription: reply.data.assign(device.model.begin(), device.model.end()); return reply;
        case pid::manufacturerLabel: reply.data = {'F', 'a', 'k', 'e'}; return reply;
        case pid::deviceLabel:
          if (!device.labelKnown) return nack(wire::nack::unknownPid);
          reply.data = {'L'};
          return reply;
        case pid::softwareVersionLabel: reply.data = {'1', '.', '0'}; return reply;
        case pid::dmxPersonalityDescription: {
          const auto number = request.data.at(0);
          if (number < 1 || number > device.personalities.size()) return nack(wire::nack::dataOutOfRange);
          const auto& [name, slots] = device.personalities[number - 1];
          // The personality number, then the footprint with its high byte first, then the name
          // without a terminator: 12 slots are written as 0x00, 0x0C.
          reply.data = {number, static_cast<std::uint8_t>(slots >> 8), static_cast<std::uint8_t>(slots)};
          reply.data.insert(reply.data.end(), name.begin(), name.end());
          return reply;
        }
        default: return nack(wire::nack::unknownPid);
      }
    }
    const auto word = wire::readWord(request.data);
    switch (request.pid) {
      case pid::dmxStartAddress:
        // Start addresses run from 1 to 512. The check comes before the assignment, so a refused
        // SET leaves the device's address as it was.
        if (!word || *word < 1 || *word > 512) return nack(wire::nack::dataOutOfRange);
        device.address = *word;
        return reply;
      case pid::identifyDevice: device.identifying = request.data.at(0) != 0; return reply;
      default: return nack(wire::nack::unsupportedCommandClass);
    }
  }

  // Entry point of the node: one packet in, the packets it would send back out. An empty result
  // stands for silence, be it for a dropped request, a damaged frame or an unknown UID.
  std::vector<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> packet) {
    received.emplace_back(packet.begin(), packet.end());
    const auto op = wire::artNetOpCode(packet);
    // Byte 21 is the Net, byte 23 the number of addresses and byte 24 the first of them.
    if (op == wire::opTodRequest) return tables(packet[21], packet.subspan(24, packet[23]));
    if (op == wire::opTodControl) {
      // A control packet names a single address. The copy has to live until tables returns,
      // because the span refers to it.
      const std::uint8_t low = packet[23];
      return tables(packet[21], std::span(&low, 1));
    }
    const auto carried = wire::readArtRdm(packet);
    if (!carried) return {};
    const auto read = wire::readRdmFrame(carried->frame);
    // drop is asked before the device is touched, so a lost request changes no state: it uses up
    // no timer and sets nothing.
    if (read.fault != wire::RdmFault::none || drop(read.message)) return {};
    auto* device = find(carried->portAddress, read.message.destination);
    if (device == nullptr) return {};
    return {wire::artRdm(carried->portAddress, wire::rdmFrame(answer(*device, read.message)))};
  }
};

FakeNode nodeAt(const net::Ipv4& ip) {
  FakeNode node;
  node.ip = ip;
  return node;
}

// Connects a session to the fake nodes and owns the test's clock, so timeouts pass without real
// waiting.
struct Rig {
  std::vector<FakeNode*> nodes;
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);

  // Runs the session until it finishes; answers arrive 5 ms after the request.
  void run(Session& session) {
    // The limit on rounds turns a session that never finishes into a failed test instead of an
    // endless loop.
    for (int round = 0; round < 100000 && !session.finished(); ++round) {
      const auto out = session.due(now);
      std::vector<std::pair<net::Ipv4, std::vector<std::uint8_t>>> answers;
      for (const auto& datagram : out) {
        for (auto* node : nodes)
          if (node->ip == datagram.to)
            for (auto& reply : node->handle(datagram.packet)) answers.emplace_back(node->ip, std::move(reply));
      }
      if (!answers.empty()) {
        // All answers of one round arrive together, 5 ms later, and the session is asked again
        // before the clock moves on.
        now += milliseconds(5);
        for (const auto& [from, packet] : answers) session.receive(from, packet, now);
        continue;
      }
      // With no answer on the way the clock jumps to the session's next wake-up; max keeps it from
      // running backwards when that moment has already passed.
      if (const auto wake = session.wakeAt()) now = std::max(now, *wake);
    }
    // A failed ASSERT leaves just this function; the calling test goes on with its own checks.
    ASSERT_TRUE(session.finished());
  }
};

FakeDevice device(std::uint32_t id, std::uint16_t address) {
  FakeDevice d;
  d.uid = {0x4A4C, id};
  d.address = address;
  return d;
}

// Returns a pointer into the given vector, or null when the device is absent. Callers therefore
// keep the device list in a local variable for as long as they use the pointer.
const Device* byUid(const std::vector<Device>& devices, std::uint32_t id) {
  for (const auto& d : devices)
    if (d.target.uid == Uid{0x4A4C, id}) return &d;
  return nullptr;
}

TEST(RdmSession, SearchReadsEveryDeviceBehindTwoNodes) {
  FakeNode a = nodeAt(nodeA);
  a.lines[0] = {device(1, 1), device(2, 5)};
  a.lines[1] = {device(3, 1)};
  FakeNode b = nodeAt(nodeB);
  // The Port-Address has a Net other than 0, so the expectations on node B also cover the split
  // into Net 1 and low byte 2.
  b.lines[0x0102] = {device(4, 100)};
  b.lines[0x0102][0].personality = 2;
  Rig rig{{&a, &b}};
  Session session(deskUid, {}, rig.now);
  session.findDevices({{nodeA, {0, 1}}, {nodeB, {0x0102}}}, false, rig.now);
  rig.run(session);

  const auto devices = session.devices();
  ASSERT_EQ(devices.size(), 4u);
  const auto* fourth = byUid(devices, 4);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->target, (Target{nodeB, 0x0102, {0x4A4C, 4}}));
  ASSERT_TRUE(fourth->info);
  EXPECT_EQ(fourth->info->startAddress, 100);
  // Personality 2 was set above, so the footprint is the 12 slots of "Extended" and not the 4 of
  // "Basic".
  EXPECT_EQ(fourth->info->footprint, 12);
  EXPECT_EQ(fourth->info->personality, 2);
  EXPECT_EQ(fourth->model, "Spot 1");
  EXPECT_EQ(fourth->manufacturer, "Fake");
  EXPECT_EQ(fourth->label, "L");
  EXPECT_EQ(fourth->software, "1.0");
  EXPECT_EQ(fourth->personalities, (std::vector<wire::PersonalityDescription>{{1, 4, "Basic"}, {2, 12, "Extended"}}));
  EXPECT_TRUE(fourth->problems.empty());
  EXPECT_TRUE(session.tableProblems().empty());
  // Nothing is dropped here, so a retry would mean that the session overlooked an answer or gave
  // up on it too early.
  EXPECT_EQ(session.traffic().retries, 0u);

  // One ArtTodRequest per node and Net: node A's lists Port-Addresses 0 and 1.
  const auto& first = a.received.front();
  EXPECT_EQ(wire::artNetOpCode(first), wire::opTodRequest);
  EXPECT_EQ(first[21], 0);  // Net
  EXPECT_EQ(first[23], 2);  // AdCount
  EXPECT_EQ(first[24], 0);
  EXPECT_EQ(first[25], 1);
  EXPECT_EQ(wire::artNetOpCode(b.received.front()), wire::opTodRequest);
  EXPECT_EQ(b.received.front()[21], 1);
  const auto progress = session.progress();
  // Two tables from node A and one from node B; the devices add up to 2 + 1 + 1.
  EXPECT_EQ(progress.tablesDone, 3u);
  EXPECT_EQ(progress.devicesDone, 4u);
}

TEST(RdmSession, TableInSeveralBlocksAndFlushFirst) {
  FakeNode a = nodeAt(nodeA);
  for (std::uint32_t i = 1; i <= 7; ++i) a.lines[3].push_back(device(i, static_cast<std::uint16_t>(i * 10)));
  // Splits the seven UIDs into blocks of 3, 3 and 1, so the session has to go on collecting after
  // the first block.
  a.blockSize = 3;
  Rig rig{{&a}};
  Session session(deskUid, {}, rig.now);
  session.findDevices({{nodeA, {3}}}, true, rig.now);
  rig.run(session);
  EXPECT_EQ(session.devices().size(), 7u);
  // With the flush flag set, the first packet to the node is a control packet and not a table
  // request.
  EXPECT_EQ(wire::artNetOpCode(a.received.front()), wire::opTodControl);
  EXPECT_EQ(a.received.front()[22], 0x01);  // AtcFlush
}

TEST(RdmSession, DroppedFirstRequestsAndAckTimerStillGiveTheRow) {
  FakeNode a = nodeAt(nodeA);
  a.lines[0] = {device(1, 1), device(2, 9)};
  a.lines[0][1].timersLeft = 1;
  // The node loses the first request of every device.
  std::set<Uid> seen;
  // insert reports true just for a UID not seen before, so the first request to each device is
  // lost and the later ones get through.
  a.drop = [&](const wire::RdmMessage& request) { return seen.insert(request.destination).second; };
  Rig rig{{&a}};
  Session session(deskUid, {}, rig.now);
  session.findDevices({{nodeA, {0}}}, false, rig.now);
  rig.run(session);
  const auto devices = session.devices();
  ASSERT_EQ(devices.size(), 2u);
  for (const auto& d : devices) {
    ASSERT_TRUE(d.info) << wire::uidText(d.target.uid);
    EXPECT_TRUE(d.problems.empty());
  }
  EXPECT_EQ(byUid(devices, 2)->info->startAddress, 9);
  // One repetition for each of the two lost requests; the wait after the ACK_TIMER does not count
  // as a retry.
  EXPECT_EQ(session.traffic().retries, 2u);
  // The answer after the ACK_TIMER was fetched with QUEUED_MESSAGE.
  bool askedQueue = false;
  for (const auto& packet : a.received) {
    if (const auto carried = wire::readArtRdm(packet))
      askedQueue |= wire::readRdmFrame(carried->frame).message.pid == pid::queuedMessage;
  }
  EXPECT_TRUE(askedQueue);
}

TEST(RdmSession, NackReasonIsKeptAndSilenceRunsOutOfTries) {
  FakeNode a = nodeAt(nodeA);
  a.lines[0] = {device(1, 1), device(2, 1)};
  a.lines[0][0].labelKnown = false;
  // Device 2 appears in the table, which drop does not affect, but never answers a request of its
  // own.
  a.drop = [](const wire::RdmMessage& request) { return request.destination.device == 2; };
  Rig rig{{&a}};
  Limits limits;
  const auto start = rig.now;
  Session session(deskUid, limits, rig.now);
  session.findDevices({{nodeA, {0}}}, false, rig.now);
  rig.run(session);
  const auto devices = session.devices();
  const auto* nacked = byUid(devices, 1);
  ASSERT_TRUE(nacked->info);
  // The refused label is the one problem listed, so the other parameters were still read after the
  // NACK.
  EXPECT_EQ(nacked->problems,
            (std::vector<Problem>{{pid::deviceLabel, cc::get, Failure::nack, wire::nack::unknownPid}}));
  const auto* silent = byUid(devices, 2);
  EXPECT_FALSE(silent->info);
  // Silence on DEVICE_INFO is recorded once; the parameters that would follow add no problems of
  // their own.
  EXPECT_EQ(silent->problems, (std::vector<Problem>{{pid::deviceInfo, cc::get, Failure::noAnswer, 0}}));
  // Five tries of 400 ms, not the whole deadline.
  EXPECT_LT(rig.now - start, milliseconds(2500));
}

TEST(RdmSession, AnswersNotMeantForTheDeskAreIgnored) {
  FakeNode a = nodeAt(nodeA);
  a.lines[0] = {device(1, 1)};
  // No nodes are connected: the test hands packets to the session itself and decides on their
  // order.
  Rig rig;
  Session session(deskUid, {}, rig.now);
  session.talkTo({nodeA, 0, {0x4A4C, 1}}, {}, true);
  const auto out = session.due(rig.now);
  ASSERT_EQ(out.size(), 1u);
  const auto request = wire::readRdmFrame(wire::readArtRdm(out[0].packet)->frame).message;
  // The genuine answer, kept back until the end. The variants before it differ from it in one
  // respect each, apart from the echo, which is the request itself.
  auto answer = a.handle(out[0].packet).at(0);

  const auto echo = out[0].packet;  // the desk's own request, heard back
  session.receive(nodeA, echo, rig.now);
  session.receive(nodeB, answer, rig.now);  // from another node
  auto otherLine = answer;
  // Byte 23 is the low byte of the Port-Address, so the RDM frame inside stays intact.
  otherLine[23] = 1;  // another Port-Address
  session.receive(nodeA, otherLine, rig.now);
  // Another transaction number, and another desk as destination (checksums made anew).
  for (const auto change : {0, 1}) {
    // Decoded and encoded again, so the checksum fits the changed field and cannot be the reason
    // for the refusal.
    auto message = wire::readRdmFrame(wire::readArtRdm(answer)->frame).message;
    if (change == 0) message.transaction = static_cast<std::uint8_t>(request.transaction + 1);
    if (change == 1) message.destination = {0x7FF0, 1};
    session.receive(nodeA, wire::artRdm(0, wire::rdmFrame(message)), rig.now);
  }
  auto damaged = answer;
  // Flips one bit of the last checksum byte and leaves the content as it was.
  damaged.back() ^= 1;  // checksum
  session.receive(nodeA, damaged, rig.now);
  EXPECT_FALSE(session.devices()[0].info);

  // The untouched answer is still accepted, so none of the rejected packets ended the open request
  // or used it up.
  session.receive(nodeA, answer, rig.now);
  EXPECT_TRUE(session.devices()[0].info);
}

TEST(RdmSession, RequestsInFlightStayBoundedPerNode) {
  FakeNode a = nodeAt(nodeA);
  for (std::uint32_t i = 1; i <= 20; ++i) a.lines[0].push_back(device(i, 1));
  FakeNode b = nodeAt(nodeB);
  for (std::uint32_t i = 21; i <= 30; ++i) b.lines[0].push_back(device(i, 1));
  Rig rig{{&a, &b}};
  Limits limits;
  limits.inFlightPerNode = 3;
  Session session(deskUid, limits, rig.now);
  session.findDevices({{nodeA, {0}}, {nodeB, {0}}}, false, rig.now);
  rig.run(session);
  EXPECT_EQ(session.devices().size(), 30u);
  // Equality checks both sides: the limit of 3 is not exceeded, and it is used to the full while
  // 20 devices wait.
  EXPECT_EQ(session.traffic().mostInFlightAtNode, 3u);
  // Two nodes with 3 requests each, so the nodes are served side by side and not one after the
  // other.
  EXPECT_EQ(session.traffic().mostInFlight, 6u);
}

TEST(RdmSession, DeadlineEndsEverythingAndNamesIt) {
  FakeNode a = nodeAt(nodeA);
  a.lines[0] = {device(1, 1)};
  // Affects RDM requests alone; the table request is still answered, so the device is known but
  // cannot be read.
  a.drop = [](const auto&) { return true; };
  Rig rig{{&a}};
  Limits limits;
  // Shorter than five tries of 400 ms, so the deadline ends the request before its tries run out.
  limits.deadline = milliseconds(1000);
  Session session(deskUid, limits, rig.now);
  // Node B is not part of the rig, so its table request goes unanswered and shows up as a table
  // problem.
  session.findDevices({{nodeA, {0}}, {nodeB, {7}}}, false, rig.now);
  rig.run(session);
  EXPECT_EQ(session.devices()[0].problems.at(0).failure, Failure::deadline);
  EXPECT_EQ(session.tableProblems(), (std::vector<TableProblem>{{nodeB, 7, false}}));
}

TEST(RdmSession, SetThenReadAgain) {
  FakeNode a = nodeAt(nodeA);
  a.lines[5] = {device(1, 1)};
  Rig rig{{&a}};
  Session session(deskUid, {}, rig.now);
  // The command goes out first and the row is read afterwards, so the 200 expected below comes
  // from the device's answer to the later read.
  session.talkTo({nodeA, 5, {0x4A4C, 1}}, {{cc::set, pid::dmxStartAddress, wire::wordData(200)}}, true);
  rig.run(session);
  ASSERT_TRUE(session.devices()[0].info);
  EXPECT_EQ(session.devices()[0].info->startAddress, 200);
  EXPECT_EQ(a.lines[5][0].address, 200);

  // Out of range: the NACK reason is kept, the row is read all the same.
  Session refused(deskUid, {}, rig.now, session.nextTransaction());
  // 600 lies above the limit of 512, so the device refuses it and keeps the 200 from the first
  // session.
  refused.talkTo({nodeA, 5, {0x4A4C, 1}}, {{cc::set, pid::dmxStartAddress, wire::wordData(600)}}, true);
  rig.run(refused);
  EXPECT_EQ(refused.devices()[0].problems,
            (std::vector<Problem>{{pid::dmxStartAddress, cc::set, Failure::nack, wire::nack::dataOutOfRange}}));
  EXPECT_EQ(refused.devices()[0].info->startAddress, 200);
}

}  // namespace
}  // namespace desk::rdm

namespace desk::rdm {
namespace {

TEST(DeskUid, FromTheInstallationsCid) {
  // The device ID is the first eight hex digits of the CID, in either case. The qualification is
  // needed because the constant deskUid in the unnamed namespace has the same name as the
  // function.
  EXPECT_EQ(rdm::deskUid("0badcafe-1234-4abc-8def-0123456789ab"), (Uid{0x7FF0, 0x0BADCAFE}));
  EXPECT_EQ(rdm::deskUid("0BADCAFE-1234-4ABC-8DEF-0123456789AB"), (Uid{0x7FF0, 0x0BADCAFE}));
  // No device ID of all zeros or all ones, which mean no device or every one.
  EXPECT_EQ(rdm::deskUid("00000000-1234-4abc-8def-0123456789ab"), (Uid{0x7FF0, 0x00000001}));
  // The two reserved IDs move to their nearest neighbour: all zeros become 1, and all ones become
  // 0xFFFFFFFE.
  EXPECT_EQ(rdm::deskUid("ffffffff-1234-4abc-8def-0123456789ab"), (Uid{0x7FF0, 0xFFFFFFFE}));
  // Refused are an empty text, the first group alone, a CID one digit short, a wrong separator and
  // a letter that is no hex digit. The whole text is checked, not just the eight digits used.
  for (const char* bad : {"", "0badcafe", "0badcafe-1234-4abc-8def-0123456789a", "0badcafe-1234-4abc-8def+0123456789ab",
                          "0badcafg-1234-4abc-8def-0123456789ab"})
    EXPECT_FALSE(rdm::deskUid(bad)) << bad;
}

}  // namespace
}  // namespace desk::rdm
