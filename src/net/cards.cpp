#include "net/cards.hpp"

namespace desk::net {
namespace {

class CardCategory : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "cards"; }
  std::string message(int) const override { return "source address is not local"; }
};

}  // namespace

const boost::system::error_category& cardCategory() {
  static const CardCategory category;
  return category;
}

boost::system::error_code interfaceByIP(const Ipv4& ip, platform::NetworkCard& card) {
  std::vector<platform::NetworkCard> cards;
  if (const auto error = platform::listCards(cards)) return error;
  for (auto& candidate : cards) {
    for (const auto& address : candidate.addresses) {
      if (address.ip == ip) {
        card = std::move(candidate);
        return {};
      }
    }
  }
  return {static_cast<int>(CardError::sourceNotLocal), cardCategory()};
}

bool isSourceNotLocal(const boost::system::error_code& error) {
  return error.category() == cardCategory() && error.value() == static_cast<int>(CardError::sourceNotLocal);
}

}  // namespace desk::net
