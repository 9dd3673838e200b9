#pragma once
// Every Czech text the service sends or shows, named by what went wrong.
// Process tests and the page compare them byte for byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace desk::texts {

// Wrong methods (405), one per route.
inline constexpr std::string_view quitIsPost = "Ukončení je odeslání.";
inline constexpr std::string_view sendIsPost = "Odeslání je POST.";
inline constexpr std::string_view outputIsWebSocket = "Výstup se otevírá jako WebSocket.";
inline constexpr std::string_view monitorIsWebSocket = "Monitor se otevírá jako WebSocket.";
inline constexpr std::string_view interfacesIsGet = "Seznam adres je čtení.";
inline constexpr std::string_view discoverIsPost = "Hledání je POST.";
inline constexpr std::string_view snapshotIsGetOrPut = "Snapshot je čtení nebo zápis.";
inline constexpr std::string_view pickIsPost = "Výběr souboru je zápis.";

// The front door.
inline constexpr std::string_view foreignHost = "Požadavek nepatří tomuto programu.";
inline constexpr std::string_view foreignOrigin = "Požadavek z cizí stránky se nepřijímá.";
inline constexpr std::string_view internalError = "Vnitřní chyba programu.";
inline constexpr std::string_view overloaded = "Program je přetížený, zkus to znovu.";

// Sending test packets.
inline constexpr std::string_view sendUnreadable = "Požadavek testu nejde přečíst.";
inline constexpr std::string_view frameTooLarge = "Snímek má nejvýš 1024 paketů.";
inline constexpr std::string_view packetRefused = "Packet musí mít 530 bajtů Art-Net nebo 638 bajtů sACN.";
inline constexpr std::string_view sendSourceNotIpv4 = "IP tohoto počítače není IPv4.";
inline constexpr std::string_view portOutOfRange = "Port je 1 až 65535.";
inline constexpr std::string_view sentNothingFromSource =
    "Z této IP se nepodařilo odeslat. Zkontroluj, že ji má tento počítač.";
inline constexpr std::string_view sentNothing = "Socket paket neodeslal.";
inline constexpr std::string_view destinationNotIpv4 = "Cílová IP není IPv4.";
inline constexpr std::string_view broadcastRefused = "Broadcast se neposílá.";
inline constexpr std::string_view multicastOutsideSacn = "sACN multicast je adresa 239.255.";
inline constexpr std::string_view unicastToSacnGroup = "Multicast patří jen sACN.";
inline constexpr std::string_view unicastReserved = "Na tuto IP se neposílá.";
inline constexpr std::string_view groupNotUniverse = "sACN jde na skupinu 239.255 svého universa.";
inline constexpr std::string_view sendSourceNotLocal = "Tato IP není adresou tohoto počítače.";
inline constexpr std::string_view announcementElsewhere =
    "sACN Universe Discovery jde jen na 239.255.250.214, port 5568.";

// The output the service sends from the page's levels: the destinations as
// the status panel names them, and why a universe sends nothing.
inline std::string sacnTarget(std::uint32_t out) {
  return "sACN universe " + std::to_string(out);
}
inline std::string artNetTarget(std::uint32_t out) {
  return "Art-Net universe " + std::to_string(out);
}
inline std::string artNetNodesTarget(std::uint32_t out, std::size_t nodes) {
  return artNetTarget(out) + " → " + std::to_string(nodes);
}
inline constexpr std::string_view waitingForNode = "Čekám na Art-Net uzel.";
inline constexpr std::string_view routeBadSacn = "sACN universe musí být 1 až 63999.";
inline constexpr std::string_view routeBadArtNet = "Art-Net universe musí být 0 až 32767.";
inline constexpr std::string_view sourceUnusable =
    "IP tohoto počítače a maska musí být IPv4. Maska je třeba 255.255.255.0.";

// Discovery.
inline constexpr std::string_view discoverSourceNotIpv4 = "IP tohoto počítače musí být IPv4.";
inline constexpr std::string_view artNetPortTaken = "Port 6454 je obsazený, Art-Net hledání nejde spustit.";
inline constexpr std::string_view sourceNotLocal =
    "Tato IP není adresou tohoto počítače, Art-Net hledání nejde spustit.";
inline constexpr std::string_view cardsUnreadable = "Síťové karty nejde přečíst, Art-Net hledání nejde spustit.";
inline constexpr std::string_view artPollNotSent = "ArtPoll se neodeslal.";
inline constexpr std::string_view sacnNotListening = "sACN se neposlouchá: ";  // then the system's reason
inline constexpr std::string_view noArtPollReply = "Žádný ArtPollReply nepřišel.";
inline constexpr std::string_view noUniverseDiscovery = "Žádný sACN Universe Discovery nepřišel.";
inline std::string discoveryCounts(int artNet, int sacn) {
  return "Art-Net odpovědí " + std::to_string(artNet) + ", sACN zdrojů " + std::to_string(sacn) + ".";
}

// The node table's status column and the detail pane. The pane's field
// labels are English beside the Czech words, as the page shows them.
inline constexpr std::string_view nodeAnswered = "odpověděl";
inline constexpr std::string_view sourceAnnounced = "discovery";
inline constexpr std::string_view sacnListenedTo = "Poslouchá se jen Universe Discovery, ne SLP.";
namespace label {
inline constexpr std::string_view protocol = "Protocol";
inline constexpr std::string_view ip = "IP";
inline constexpr std::string_view mac = "MAC";
inline constexpr std::string_view shortName = "Short name";
inline constexpr std::string_view longName = "Long name";
inline constexpr std::string_view oem = "OEM";
inline constexpr std::string_view esta = "ESTA";
inline constexpr std::string_view ports = "Ports";
inline constexpr std::string_view source = "Source";
inline constexpr std::string_view universes = "Universes";
}  // namespace label
inline std::string portUniverse(std::size_t port, int universe) {
  return "port " + std::to_string(port) + " universe " + std::to_string(universe);
}

// Snapshot and files.
inline constexpr std::string_view snapshotBroken = "Kopie projektu je poškozená.";
inline constexpr std::string_view snapshotNotJson = "Kopie projektu není JSON.";
inline constexpr std::string_view fileGone = "Soubor už na disku není.";
inline constexpr std::string_view pathMissing = "Cesta chybí.";
inline constexpr std::string_view fileNotListed = "Tento soubor není v seznamu.";

// Said once in a terminal when no browser can be opened.
inline constexpr std::string_view noBrowser =
    "Prohlížeč se nepodařilo otevřít. Desk běží na adrese http://127.0.0.1:47621/ – otevři ji v prohlížeči.\n"
    "Když se do 15 sekund žádná stránka neozve, desk se sám ukončí.\n";

// RDM.
inline constexpr std::string_view rdmIsGet = "Stav RDM je čtení.";
inline constexpr std::string_view rdmSearchIsPost = "Hledání zařízení je POST.";
inline constexpr std::string_view rdmDeviceIsPost = "Příkaz zařízení je POST.";
inline constexpr std::string_view rdmUnreadable = "Požadavek RDM nejde přečíst.";
inline constexpr std::string_view rdmCidMissing = "Chybí CID této instalace (UUID).";
inline constexpr std::string_view rdmUidBad = "UID zařízení má tvar mmmm:dddddddd.";
inline constexpr std::string_view rdmAddressRange = "Adresa je 1 až 512.";
inline constexpr std::string_view rdmPersonalityRange = "Režim je číslo 1 až 255.";
inline constexpr std::string_view rdmNoAction = "Požadavek neříká, co se zařízením udělat.";
inline constexpr std::string_view rdmSearchRunning = "Hledání zařízení právě běží.";
inline constexpr std::string_view rdmUnknownDevice = "Toto zařízení poslední hledání nenašlo.";
inline constexpr std::string_view rdmPortTaken = "Port 6454 nejde otevřít, RDM nejde spustit.";

// The input monitor: a source's state, and the desk's own output.
inline constexpr std::string_view monitorSending = "vysílá";
inline constexpr std::string_view monitorUnstable = "nestabilní";
inline constexpr std::string_view monitorLost = "ztracen";
inline constexpr std::string_view monitorTerminated = "ukončen";
inline constexpr std::string_view monitorThisComputer = "tento počítač";

}  // namespace desk::texts
