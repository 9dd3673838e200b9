// The output's rules that the page applies too, pinned to the one table both
// read (tests/fixtures/rules.json): the CID used until the page names its
// own, and the output numbers a route may send to.
#include "output/plan.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace desk::output {
namespace {

using namespace std::chrono_literals;

boost::json::object rules() {
  std::ifstream file(DESK_FIXTURES "/rules.json");
  std::stringstream text;
  text << file.rdbuf();
  return boost::json::parse(text.str()).as_object();
}

TEST(OutputRules, TheFallbackCidIsThePages) {
  const std::string hex(rules().at("fallbackCid").at("hex").as_string());
  ASSERT_EQ(hex.size(), 2 * fallbackCid.size());
  for (std::size_t i = 0; i < fallbackCid.size(); ++i) {
    EXPECT_EQ(fallbackCid[i], std::stoi(hex.substr(2 * i, 2), nullptr, 16)) << "byte " << i;
  }
}

// Each end of a range is sent, the numbers just outside are refused with
// the range's text.
TEST(OutputRules, RouteRangesIncludeBothEndsAndRefuseTheNumbersOutside) {
  const auto ranges = rules().at("routeRanges").as_object();
  const std::pair<const char*, wire::RouteProtocol> protocols[] = {{"sacn", wire::RouteProtocol::sacn},
                                                                   {"artnet", wire::RouteProtocol::artNet}};
  for (const auto& [name, protocol] : protocols) {
    const auto& range = ranges.at(name).as_object();
    const auto first = range.at("first").as_int64();
    const auto last = range.at("last").as_int64();
    const std::string refusal(range.at("refusal").as_string());
    std::vector<std::pair<std::int64_t, std::string>> cases = {{first, ""}, {last, ""}, {last + 1, refusal}};
    if (first > 0) cases.push_back({first - 1, refusal});
    for (const auto& [out, want] : cases) {
      OutputPlan plan;
      wire::OutputUpdate update;
      update.active = std::vector<std::uint8_t>{1};
      update.routes = std::vector<wire::RouteEntry>{{protocol, static_cast<std::uint32_t>(out)}};
      update.targets = std::vector<net::Ipv4>{{10, 0, 0, 5}};
      plan.apply(update);
      const auto jobs = plan.frame(Clock::time_point{} + 1h, false);
      ASSERT_EQ(jobs.size(), 1u) << name << " " << out;
      EXPECT_EQ(jobs[0].failure, want) << name << " " << out;
    }
  }
}

}  // namespace
}  // namespace desk::output
