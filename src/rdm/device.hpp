#pragma once
// What the desk learns of one RDM device, and why a request to it failed.

#include "net/ipv4.hpp"
#include "wire/rdm.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace desk::rdm {

// Where a device is reached: the node, the Port-Address behind it, its UID.
struct Target {
  net::Ipv4 node{};
  int portAddress = 0;
  wire::Uid uid;
  bool operator==(const Target&) const = default;
};

enum class Failure {
  noAnswer,   // every try timed out
  nack,       // the device refused, `nackReason` says why
  badAnswer,  // an answer that cannot be read (too short, overflowing)
  deadline,   // the search ran out of time first
};

// One request that did not succeed.
struct Problem {
  std::uint16_t pid = 0;
  std::uint8_t commandClass = 0;
  Failure failure = Failure::noAnswer;
  std::uint16_t nackReason = 0;
  bool operator==(const Problem&) const = default;
};

struct Device {
  Target target;
  std::optional<wire::DeviceInfo> info;                     // absent until DEVICE_INFO is answered
  std::string model;                                        // DEVICE_MODEL_DESCRIPTION
  std::string manufacturer;                                 // MANUFACTURER_LABEL
  std::string label;                                        // DEVICE_LABEL
  std::string software;                                     // SOFTWARE_VERSION_LABEL
  std::vector<wire::PersonalityDescription> personalities;  // those answered, by number
  // A failed DEVICE_INFO or write; then the failures of the optional reads.
  std::vector<Problem> problems;
};

}  // namespace desk::rdm
