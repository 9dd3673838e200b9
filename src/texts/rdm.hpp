#pragma once
// The Czech texts of the RDM routes. The page compares them byte for byte.

#include <string_view>

namespace desk::messages {

inline constexpr std::string_view rdmIsGet = "Stav RDM je čtení.";
inline constexpr std::string_view rdmSearchIsPost = "Hledání zařízení je POST.";
inline constexpr std::string_view rdmDeviceIsPost = "Příkaz zařízení je POST.";
inline constexpr std::string_view rdmUnreadable = "Požadavek RDM nejde přečíst.";
inline constexpr std::string_view rdmCidMissing = "Chybí CID této instalace (UUID).";
inline constexpr std::string_view rdmSourceNotIpv4 = "IP tohoto počítače musí být IPv4.";
inline constexpr std::string_view rdmUidBad = "UID zařízení má tvar mmmm:dddddddd.";
inline constexpr std::string_view rdmAddressRange = "Adresa je 1 až 512.";
inline constexpr std::string_view rdmPersonalityRange = "Režim je číslo 1 až 255.";
inline constexpr std::string_view rdmNoAction = "Požadavek neříká, co se zařízením udělat.";
inline constexpr std::string_view rdmSearchRunning = "Hledání zařízení právě běží.";
inline constexpr std::string_view rdmUnknownDevice = "Toto zařízení poslední hledání nenašlo.";
inline constexpr std::string_view rdmPortTaken = "Port 6454 nejde otevřít, RDM nejde spustit.";

}  // namespace desk::messages
