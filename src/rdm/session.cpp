#include "rdm/session.hpp"

#include "wire/artnet_header.hpp"
#include "wire/artnet_rdm.hpp"
#include "wire/artnet_tod.hpp"

#include <algorithm>

namespace desk::rdm {
namespace {

namespace cc = wire::commandClass;
namespace pid = wire::pid;

// The reads after which a device still has a row: without DEVICE_INFO it has none.
bool rowDependsOn(const Step& step) {
  return step.pid == pid::deviceInfo && step.commandClass == cc::get;
}

Step get(std::uint16_t parameter, std::vector<std::uint8_t> data = {}) {
  return {cc::get, parameter, std::move(data)};
}

}  // namespace

std::vector<Step> readSteps() {
  return {get(pid::deviceInfo), get(pid::deviceModelDescription), get(pid::manufacturerLabel), get(pid::deviceLabel),
          get(pid::softwareVersionLabel)};
}

Session::Session(wire::Uid desk, Limits limits, Clock::time_point now, std::uint8_t firstTransaction)
    : desk_(desk), limits_(limits), deadline_(now + limits.deadline), nextTransaction_(firstTransaction) {}

void Session::findDevices(const std::vector<NodePorts>& nodes, bool flush, Clock::time_point now) {
  flushed_ = flush;
  for (const auto& node : nodes) {
    for (const int portAddress : node.portAddresses) {
      const bool seen = std::any_of(tables_.begin(), tables_.end(), [&](const Table& table) {
        return table.node == node.node && table.portAddress == portAddress;
      });
      if (seen || portAddress < 0 || portAddress > 0x7FFF) continue;
      Table table;
      table.node = node.node;
      table.portAddress = portAddress;
      table.triesLeft = limits_.tableTries;
      table.wait = now;
      tables_.push_back(std::move(table));
    }
  }
}

void Session::talkTo(const Target& target, std::vector<Step> steps, bool thenRead) {
  if (thenRead) {
    const auto read = readSteps();
    steps.insert(steps.end(), read.begin(), read.end());
  }
  addDevice(target, std::move(steps));
}

void Session::addDevice(const Target& target, std::vector<Step> steps) {
  if (tasks_.size() >= limits_.maxDevices) return;
  if (!known_.insert({target.node, target.uid}).second) return;
  Task task;
  task.device.target = target;
  task.steps = std::move(steps);
  advance(task);
  tasks_.push_back(std::move(task));
}

void Session::advance(Task& task) {
  task.state = task.steps.empty() ? TaskState::done : TaskState::ready;
  task.askingQueue = false;
}

void Session::sendTableRequests(const std::vector<std::size_t>& due, std::vector<Outgoing>& out) {
  // One ArtTodRequest per node and Net, listing the low bytes of its Port-Addresses.
  std::map<std::pair<net::Ipv4, std::uint8_t>, std::vector<std::uint8_t>> requests;
  for (const auto index : due) {
    const auto& table = tables_[index];
    requests[{table.node, static_cast<std::uint8_t>(table.portAddress >> 8)}].push_back(
        static_cast<std::uint8_t>(table.portAddress & 0xFF));
  }
  for (const auto& [where, addresses] : requests) {
    for (std::size_t from = 0; from < addresses.size(); from += wire::todRequestAddresses) {
      const auto part = std::span(addresses).subspan(from);
      const auto packet = wire::artTodRequest(where.second, part);
      out.push_back({where.first, {packet.begin(), packet.end()}});
    }
  }
}

std::vector<Outgoing> Session::due(Clock::time_point now) {
  std::vector<Outgoing> out;
  if (finished()) return out;
  if (now >= deadline_) {
    endAll(Failure::deadline);
    return out;
  }

  std::vector<std::size_t> askTables;
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    auto& table = tables_[i];
    if (table.done || table.wait > now) continue;
    if (table.triesLeft == 0) {
      tableComplete(table);  // with what came, possibly nothing
      continue;
    }
    const bool first = table.triesLeft == limits_.tableTries;
    --table.triesLeft;
    if (!first) ++traffic_.retries;
    if (first && flushed_) {
      const auto packet = wire::artTodFlush(table.portAddress);
      out.push_back({table.node, {packet.begin(), packet.end()}});
      table.wait = now + limits_.flushWait;
    } else {
      askTables.push_back(i);
      table.wait = now + limits_.tableWait;
    }
  }
  sendTableRequests(askTables, out);

  std::map<net::Ipv4, std::size_t> busy;
  for (auto& task : tasks_) {
    if (task.state == TaskState::waiting && task.wait <= now) {
      if (task.triesLeft > 0) {
        --task.triesLeft;
        ++traffic_.retries;
        out.push_back({task.device.target.node, task.packet});
        task.wait = now + limits_.answerWait;
      } else if (task.askingQueue) {
        // The queue went unanswered: ask the request itself again.
        advance(task);
      } else {
        failStep(task, Failure::noAnswer);
      }
    }
    // After an ACK_TIMER the answer waits in the device's queue.
    if (task.state == TaskState::timer && task.wait <= now)
      send(task, get(pid::queuedMessage, {wire::statusError}), true, out, now);
    if (task.state == TaskState::waiting) ++busy[task.device.target.node];
  }
  for (auto& task : tasks_) {
    if (task.state != TaskState::ready) continue;
    auto& count = busy[task.device.target.node];
    if (count >= static_cast<std::size_t>(limits_.inFlightPerNode)) continue;
    send(task, task.steps.front(), false, out, now);
    ++count;
  }

  std::size_t inFlight = 0;
  for (const auto& [node, count] : busy) {
    inFlight += count;
    traffic_.mostInFlightAtNode = std::max(traffic_.mostInFlightAtNode, count);
  }
  traffic_.mostInFlight = std::max(traffic_.mostInFlight, inFlight);
  traffic_.sent += out.size();
  return out;
}

void Session::send(Task& task, const Step& step, bool askingQueue, std::vector<Outgoing>& out, Clock::time_point now) {
  wire::RdmMessage request;
  request.destination = task.device.target.uid;
  request.source = desk_;
  request.transaction = nextTransaction_++;
  request.portOrResponse = 1;
  request.commandClass = step.commandClass;
  request.pid = step.pid;
  request.data = step.data;
  task.transaction = request.transaction;
  task.packet = wire::artRdm(task.device.target.portAddress, wire::rdmFrame(request));
  task.state = TaskState::waiting;
  task.triesLeft = limits_.tries - 1;
  if (!askingQueue) task.timersLeft = limits_.timersPerRequest;
  task.askingQueue = askingQueue;
  task.wait = now + limits_.answerWait;
  out.push_back({task.device.target.node, task.packet});
}

void Session::receive(const net::Ipv4& from, std::span<const std::uint8_t> packet, Clock::time_point now) {
  const auto opCode = wire::artNetOpCode(packet);
  if (opCode == wire::opTodData) takeTable(from, packet);
  if (opCode == wire::opRdm) takeAnswer(from, packet, now);
}

void Session::takeTable(const net::Ipv4& from, std::span<const std::uint8_t> packet) {
  const auto block = wire::readArtTodData(packet);
  if (!block) return;
  const auto table = std::find_if(tables_.begin(), tables_.end(), [&](const Table& t) {
    return !t.done && t.node == from && t.portAddress == block->portAddress;
  });
  if (table == tables_.end()) return;
  if (block->response == wire::todNak) {
    table->refused = true;
    tableComplete(*table);
    return;
  }
  table->total = block->uidTotal;
  for (const auto& uid : block->uids) {
    if (table->uids.size() >= std::min<std::size_t>(block->uidTotal, limits_.maxDevices)) break;
    table->uids.insert(uid);
  }
  if (table->uids.size() >= std::min<std::size_t>(*table->total, limits_.maxDevices)) tableComplete(*table);
}

void Session::tableComplete(Table& table) {
  table.done = true;
  for (const auto& uid : table.uids) addDevice({table.node, table.portAddress, uid}, readSteps());
}

void Session::takeAnswer(const net::Ipv4& from, std::span<const std::uint8_t> packet, Clock::time_point now) {
  const auto carried = wire::readArtRdm(packet);
  if (!carried) return;
  const auto read = wire::readRdmFrame(carried->frame);
  if (read.fault != wire::RdmFault::none) return;
  const auto& answer = read.message;
  // Only answers to this desk: a computer that is itself a node hears the
  // desk's own requests too.
  if (answer.destination != desk_) return;
  if (answer.commandClass != cc::getResponse && answer.commandClass != cc::setResponse) return;
  const auto task = std::find_if(tasks_.begin(), tasks_.end(), [&](const Task& t) {
    return t.state == TaskState::waiting && t.device.target.node == from &&
           t.device.target.portAddress == carried->portAddress && t.device.target.uid == answer.source &&
           t.transaction == answer.transaction;
  });
  if (task == tasks_.end()) return;
  const auto& step = task->steps.front();
  const bool answersStep = answer.pid == step.pid && answer.commandClass == step.commandClass + 1;

  switch (answer.portOrResponse) {
    case wire::responseType::ackTimer: {
      if (task->timersLeft-- <= 0) return failStep(*task, Failure::noAnswer);
      const auto tenths = wire::readWord(answer.data).value_or(1);
      task->state = TaskState::timer;
      task->wait = now + std::min<milliseconds>(milliseconds(100) * tenths, limits_.longestTimer);
      return;
    }
    case wire::responseType::ack:
      if (answersStep) return finishStep(*task, answer.data);
      if (task->askingQueue) {
        // Nothing queued yet (STATUS_MESSAGES): wait once more.
        if (task->timersLeft-- <= 0) return failStep(*task, Failure::noAnswer);
        task->state = TaskState::timer;
        task->wait = now + limits_.answerWait;
        return;
      }
      return failStep(*task, Failure::badAnswer);
    case wire::responseType::nackReason:
      // A device that keeps no queue: ask the request itself again.
      if (task->askingQueue && answer.pid == pid::queuedMessage) return advance(*task);
      return failStep(*task, Failure::nack, wire::readWord(answer.data).value_or(0));
    default: return failStep(*task, Failure::badAnswer);
  }
}

void Session::finishStep(Task& task, std::span<const std::uint8_t> data) {
  const Step step = task.steps.front();
  task.steps.erase(task.steps.begin());
  apply(task, step, data);
  advance(task);
}

void Session::apply(Task& task, const Step& step, std::span<const std::uint8_t> data) {
  auto& device = task.device;
  if (step.commandClass != cc::get) return;
  switch (step.pid) {
    case pid::deviceInfo: {
      device.info = wire::readDeviceInfo(data);
      if (!device.info) {
        device.problems.push_back({step.pid, step.commandClass, Failure::badAnswer, 0});
        task.steps.clear();
        return;
      }
      device.personalities.clear();
      const auto count = std::min<std::size_t>(device.info->personalityCount, limits_.maxPersonalities);
      for (std::size_t number = 1; number <= count; ++number)
        task.steps.push_back(get(pid::dmxPersonalityDescription, {static_cast<std::uint8_t>(number)}));
      return;
    }
    case pid::deviceModelDescription: device.model = wire::readLabel(data); return;
    case pid::manufacturerLabel: device.manufacturer = wire::readLabel(data); return;
    case pid::deviceLabel: device.label = wire::readLabel(data); return;
    case pid::softwareVersionLabel: device.software = wire::readLabel(data); return;
    case pid::dmxPersonalityDescription:
      if (const auto description = wire::readPersonalityDescription(data)) {
        std::erase_if(device.personalities, [&](const auto& p) { return p.personality == description->personality; });
        device.personalities.push_back(*description);
        std::sort(device.personalities.begin(), device.personalities.end(),
                  [](const auto& a, const auto& b) { return a.personality < b.personality; });
      }
      return;
    case pid::dmxStartAddress:
      if (const auto address = wire::readWord(data); address && device.info) device.info->startAddress = *address;
      return;
    case pid::dmxPersonality:
      if (const auto personality = wire::readPersonality(data); personality && device.info) {
        device.info->personality = personality->current;
        device.info->personalityCount = personality->count;
      }
      return;
    default: return;
  }
}

void Session::failStep(Task& task, Failure failure, std::uint16_t reason) {
  const Step step = task.steps.front();
  task.steps.erase(task.steps.begin());
  task.device.problems.push_back({step.pid, step.commandClass, failure, reason});
  if (rowDependsOn(step)) task.steps.clear();
  advance(task);
}

void Session::endAll(Failure failure) {
  for (auto& table : tables_) table.done = true;
  for (auto& task : tasks_) {
    if (task.state == TaskState::done) continue;
    const auto& step = task.steps.front();
    task.device.problems.push_back({step.pid, step.commandClass, failure, 0});
    task.steps.clear();
    advance(task);
  }
}

std::optional<Clock::time_point> Session::wakeAt() const {
  if (finished()) return std::nullopt;
  auto at = deadline_;
  for (const auto& table : tables_)
    if (!table.done) at = std::min(at, table.wait);
  for (const auto& task : tasks_)
    if (task.state == TaskState::waiting || task.state == TaskState::timer) at = std::min(at, task.wait);
  return at;
}

bool Session::finished() const {
  return std::all_of(tables_.begin(), tables_.end(), [](const Table& t) { return t.done; }) &&
         std::all_of(tasks_.begin(), tasks_.end(), [](const Task& t) { return t.state == TaskState::done; });
}

std::vector<Device> Session::devices() const {
  std::vector<Device> devices;
  devices.reserve(tasks_.size());
  for (const auto& task : tasks_) devices.push_back(task.device);
  return devices;
}

std::vector<TableProblem> Session::tableProblems() const {
  std::vector<TableProblem> problems;
  for (const auto& table : tables_) {
    if (!table.done) continue;
    if (table.refused || !table.total || table.uids.size() < std::min<std::size_t>(*table.total, limits_.maxDevices))
      problems.push_back({table.node, table.portAddress, table.refused});
  }
  return problems;
}

Progress Session::progress() const {
  Progress progress;
  progress.tables = tables_.size();
  progress.tablesDone =
      static_cast<std::size_t>(std::count_if(tables_.begin(), tables_.end(), [](const Table& t) { return t.done; }));
  progress.devices = tasks_.size();
  progress.devicesDone = static_cast<std::size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [](const Task& t) { return t.state == TaskState::done; }));
  return progress;
}

}  // namespace desk::rdm
