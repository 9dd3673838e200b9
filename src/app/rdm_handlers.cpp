#include "app/rdm_handlers.hpp"

#include "http/reply.hpp"
#include "json/read_json.hpp"
#include "net/ipv4.hpp"
#include "texts/texts.hpp"

namespace desk::app {
namespace {

constexpr std::uint16_t noAddress = 0xFFFF;  // DEVICE_INFO's start address of a device without slots

std::string_view failureName(rdm::Failure failure) {
  switch (failure) {
    case rdm::Failure::noAnswer: return "noAnswer";
    case rdm::Failure::nack: return "nack";
    case rdm::Failure::badAnswer: return "badAnswer";
    case rdm::Failure::deadline: return "deadline";
  }
  return "noAnswer";
}

std::string_view phaseName(rdm::Phase phase) {
  switch (phase) {
    case rdm::Phase::idle: return "";
    case rdm::Phase::polling: return "poll";
    case rdm::Phase::tables: return "tables";
    case rdm::Phase::devices: return "devices";
  }
  return "";
}

// The body's members, or nothing when it is no JSON record.
std::optional<boost::json::object> members(const http::Request& request) {
  const auto value = json::firstValue(request.body, request.bodyCut);
  if (!value) return std::nullopt;
  const auto* record = json::recordMembers(*value);
  if (!record) return std::nullopt;
  return *record;
}

std::optional<wire::Uid> deskOf(const boost::json::object& body) {
  std::string cid;
  if (!json::readText(body, "cid", cid)) return std::nullopt;
  return rdm::deskUid(cid);
}

}  // namespace

json::Value rdmDeviceJson(const rdm::Device& device) {
  json::Array personalities;
  for (const auto& p : device.personalities)
    personalities.push_back(
        json::Record{{"number", p.personality}, {"footprint", p.footprint}, {"description", p.description}});
  json::Array problems;
  for (const auto& p : device.problems) {
    problems.push_back(json::Record{{"pid", p.pid},
                                    {"command", p.commandClass == wire::commandClass::set ? "set" : "get"},
                                    {"failure", failureName(p.failure)},
                                    {"nack", p.nackReason}});
  }
  const auto& info = device.info;
  json::Value startAddress = nullptr;
  if (info && info->startAddress != noAddress) startAddress = info->startAddress;
  return json::Record{
      {"uid", wire::uidText(device.target.uid)},
      {"node", net::dotted(device.target.node)},
      {"portAddress", device.target.portAddress},
      {"startAddress", std::move(startAddress)},
      {"footprint", info ? json::Value(info->footprint) : json::Value(nullptr)},
      {"personality", info ? json::Value(info->personality) : json::Value(nullptr)},
      {"personalityCount", info ? json::Value(info->personalityCount) : json::Value(nullptr)},
      {"model", device.model},
      {"manufacturer", device.manufacturer},
      {"label", device.label},
      {"software", device.software},
      {"personalities", std::move(personalities)},
      {"problems", std::move(problems)},
  };
}

json::Value rdmViewJson(const rdm::SearchView& view) {
  json::Array devices;
  for (const auto& device : view.devices) devices.push_back(rdmDeviceJson(device));
  json::Array tables;
  for (const auto& t : view.tableProblems)
    tables.push_back(
        json::Record{{"node", net::dotted(t.node)}, {"portAddress", t.portAddress}, {"refused", t.refused}});
  const auto& p = view.progress;
  const auto& c = view.traffic;
  return json::Record{
      {"running", view.running},
      {"phase", phaseName(view.phase)},
      {"nodes", view.nodes},
      {"progress",
       json::Record{
           {"tables", p.tables}, {"tablesDone", p.tablesDone}, {"devices", p.devices}, {"devicesDone", p.devicesDone}}},
      {"devices", std::move(devices)},
      {"tables", std::move(tables)},
      {"counters", json::Record{{"sent", c.sent},
                                {"retries", c.retries},
                                {"mostInFlight", c.mostInFlight},
                                {"mostInFlightAtNode", c.mostInFlightAtNode}}},
      {"note", view.portTaken ? texts::rdmPortTaken : std::string_view()},
  };
}

http::Reply rdmState(rdm::Service& service, const http::Request&) {
  return http::jsonReply(200, rdmViewJson(service.view()));
}

http::Reply rdmSearch(rdm::Service& service, const http::Request& request) {
  const auto body = members(request);
  if (!body) return http::errorReply(400, texts::rdmUnreadable);
  const auto desk = deskOf(*body);
  if (!desk) return http::errorReply(400, texts::rdmCidMissing);
  std::string sourceText;
  std::optional<net::Ipv4> source;
  if (json::readText(*body, "source", sourceText) && !sourceText.empty()) {
    source = net::ipv4Form(sourceText);
    if (!source) return http::errorReply(400, texts::discoverSourceNotIpv4);
  }
  if (!service.startSearch(*desk, source)) return http::errorReply(409, texts::rdmSearchRunning);
  return http::jsonReply(202, rdmViewJson(service.view()));
}

http::Reply rdmDevice(rdm::Service& service, const http::Request& request) {
  const auto body = members(request);
  if (!body) return http::errorReply(400, texts::rdmUnreadable);
  const auto desk = deskOf(*body);
  if (!desk) return http::errorReply(400, texts::rdmCidMissing);
  std::string uidText;
  const auto uid = json::readText(*body, "uid", uidText) ? wire::uidFromText(uidText) : std::nullopt;
  if (!uid) return http::errorReply(400, texts::rdmUidBad);

  namespace cc = wire::commandClass;
  namespace pid = wire::pid;
  std::vector<rdm::Step> steps;
  bool thenRead = true;
  bool identify = false;
  std::int64_t number = 0;
  if (body->contains("identify")) {
    if (!json::readFlag(*body, "identify", identify)) return http::errorReply(400, texts::rdmNoAction);
    steps.push_back({cc::set, pid::identifyDevice, {static_cast<std::uint8_t>(identify ? 1 : 0)}});
    thenRead = false;
  } else if (body->contains("address")) {
    if (!json::readInteger(*body, "address", number) || number < 1 || number > 512)
      return http::errorReply(400, texts::rdmAddressRange);
    steps.push_back({cc::set, pid::dmxStartAddress, wire::wordData(static_cast<std::uint16_t>(number))});
  } else if (body->contains("personality")) {
    if (!json::readInteger(*body, "personality", number) || number < 1 || number > 255)
      return http::errorReply(400, texts::rdmPersonalityRange);
    steps.push_back({cc::set, pid::dmxPersonality, {static_cast<std::uint8_t>(number)}});
  } else {
    // {"read": true}: the row read again, nothing set.
    bool read = false;
    if (!body->contains("read") || !json::readFlag(*body, "read", read) || !read)
      return http::errorReply(400, texts::rdmNoAction);
  }

  const auto result = service.talk(*desk, *uid, std::move(steps), thenRead);
  switch (result.outcome) {
    case rdm::TalkOutcome::searchRunning: return http::errorReply(409, texts::rdmSearchRunning);
    case rdm::TalkOutcome::unknownDevice: return http::errorReply(404, texts::rdmUnknownDevice);
    case rdm::TalkOutcome::portTaken: return http::errorReply(503, texts::rdmPortTaken);
    case rdm::TalkOutcome::done: break;
  }
  return http::jsonReply(200, json::Map{{"device", rdmDeviceJson(result.device)}});
}

}  // namespace desk::app
