#pragma once
// Finding the network card that carries a local address.

#include "net/ipv4.hpp"
#include "platform/platform.hpp"

#include <boost/system/error_code.hpp>

namespace desk::net {

// The first card, in the system's order, that carries `ip`; the error of the
// card enumeration, or sourceNotLocal when no card has it.
boost::system::error_code interfaceByIP(const Ipv4& ip, platform::NetworkCard& card);

enum class CardError { sourceNotLocal = 1 };
const boost::system::error_category& cardCategory();

// Whether `error` says that no card carries the address.
bool isSourceNotLocal(const boost::system::error_code& error);

}  // namespace desk::net
