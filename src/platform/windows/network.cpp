#include "platform/forward_table.hpp"
#include "platform/platform.hpp"
#include "platform/windows/text.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <vector>

namespace desk::platform {
namespace {

Ipv4Bytes maskOfPrefix(unsigned prefix) {
  const std::uint32_t bits = prefix == 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
  return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

}  // namespace

boost::system::error_code listCards(std::vector<NetworkCard>& cards) {
  cards.clear();
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
  }
  if (result == ERROR_NO_DATA) return {};
  if (result != NO_ERROR) return {static_cast<int>(result), boost::system::system_category()};
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    NetworkCard card;
    card.index = adapter->IfIndex;
    card.name = windows_impl::narrow(adapter->FriendlyName != nullptr ? adapter->FriendlyName : L"");
    card.up = adapter->OperStatus == IfOperStatusUp;
    card.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    card.broadcast = !card.loopback;
    card.multicast = (adapter->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const auto* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(address);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
      card.addresses.push_back({{bytes[0], bytes[1], bytes[2], bytes[3]}, maskOfPrefix(unicast->OnLinkPrefixLength)});
    }
    cards.push_back(std::move(card));
  }
  return {};
}

boost::system::error_code readRouteRows(std::vector<RouteRow>& rows) {
  rows.clear();
  // Looked up at every listing, as the library may be missing.
  HMODULE library = LoadLibraryW(L"iphlpapi.dll");
  if (library == nullptr) return {static_cast<int>(GetLastError()), boost::system::system_category()};
  using GetTable = DWORD(WINAPI*)(void*, ULONG*, BOOL);
  const auto getTable = reinterpret_cast<GetTable>(reinterpret_cast<void*>(GetProcAddress(library, "GetIpForwardTable")));
  boost::system::error_code error;
  if (getTable == nullptr) {
    error = {static_cast<int>(GetLastError()), boost::system::system_category()};
  } else {
    ULONG size = 0;
    getTable(nullptr, &size, FALSE);  // only the size it asks for matters
    if (size >= 4) {
      std::vector<std::uint8_t> table(size);
      ULONG filled = size;
      const DWORD result = getTable(table.data(), &filled, FALSE);
      // A table that grew between the two calls gives no rows at all.
      if (result == NO_ERROR && filled <= size) rows = parseForwardTable(table);
    }
  }
  FreeLibrary(library);
  return error;
}

}  // namespace desk::platform
