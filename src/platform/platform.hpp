#pragma once
// What the desk needs of the operating system. Each system implements this
// header once, in its own folder (platform/linux, platform/windows); nothing
// outside those folders includes a system header.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desk::platform {

using Ipv4Bytes = std::array<std::uint8_t, 4>;

// Opens the URL in the user's default browser. Starts the helper program
// without waiting; every failure is silent.
void openBrowser(const std::string& url);

// Binds the listener so that a second process cannot take the same address.
boost::system::error_code bindExclusive(boost::asio::ip::tcp::acceptor& acceptor,
                                        const boost::asio::ip::tcp::endpoint& endpoint);

// Registers the running executable to start at login (in the background) and
// as the handler of orvanteel links. Best effort: failures leave no trace.
void install();

// Removes both registrations again, whichever copy of the executable wrote
// them, so that an uninstaller leaves no login start or link handler that
// points nowhere. Best effort, like install().
void uninstall();

// Full path of the running executable with links resolved, if it can be had.
std::optional<std::string> executablePath();

// The user's configuration directory; the system's temporary directory when
// neither can be had.
std::string configDirectory();

// Lexical clean form of a path in this system's notation, and its last element.
std::string cleanPath(std::string_view path);
std::string lastPathElement(std::string_view path);

// Creates a directory and any missing parents; the ones it creates get
// `permissions`. True when the directory exists afterwards.
bool makeDirectories(const std::string& path, unsigned permissions);

// Paths are UTF-8 text everywhere in the program; each system turns them into
// its own form (bytes on Linux, UTF-16 on Windows) only here.

// A whole file read at once. `missing` when nothing is at the path; `failed`
// for every other reason (a folder, no access, locked by another program, an
// I/O error), which may pass and must not be taken as an empty file.
enum class ReadOutcome { read, missing, failed };
struct FileContent {
  ReadOutcome outcome = ReadOutcome::failed;
  std::string bytes;
};
FileContent readWholeFile(const std::string& path);

// True when the path names a regular file, links followed.
bool isRegularFile(const std::string& path);

// Writes a file whole: a temporary file with a fresh name beside the target,
// renamed over it, so readers never see half a file. A link is written
// through to the file it names. A new file gets `permissions`; an existing one
// keeps its own. The temporary file never outlives a failure.
bool writeFileAtomically(const std::string& path, std::string_view content, unsigned permissions);

// Deletes the temporary files that writes of `path` left behind when their
// process was killed mid-write. Only while no write of `path` can run.
void removeLeftoverTemporaries(const std::string& path);

// Renames `path` to `aside`, replacing whatever `aside` held.
bool moveAside(const std::string& path, const std::string& aside);

// The program's arguments as UTF-8, the program's own name first. Windows
// reads them from the wide command line; argc and argv serve elsewhere.
std::vector<std::string> arguments(int argc, char** argv);

// Asks the user for an export file with the system's open dialog. Waits for the
// user without a time-out. `path` is empty when the user cancelled; `failed`
// is set when no dialog could be shown at all.
struct FileChoice {
  std::string path;
  bool failed = false;
};
FileChoice chooseHtmlFile();

// One IPv4 address of a card, with its mask.
struct CardAddress {
  Ipv4Bytes ip{};
  Ipv4Bytes mask{};
};

// A network card as the system lists it.
struct NetworkCard {
  unsigned index = 0;
  std::string name;
  bool up = false;
  bool loopback = false;
  bool broadcast = false;
  bool multicast = false;
  std::vector<CardAddress> addresses;
};

// The cards in the order the system lists them, or the enumeration's error.
boost::system::error_code listCards(std::vector<NetworkCard>& cards);

// One row of the IPv4 route table.
struct RouteRow {
  Ipv4Bytes destination{};
  Ipv4Bytes mask{};
  Ipv4Bytes nextHop{};
  unsigned interfaceIndex = 0;
  std::uint32_t metric = 0;
};

// The IPv4 route table, or the error of reading it.
boost::system::error_code readRouteRows(std::vector<RouteRow>& rows);

// ---- Discovery sockets ------------------------------------------------------
// A discovery run tied to one card binds the wildcard address (a socket bound
// to a unicast address hears no broadcast or multicast on some systems), so it
// needs to know which card each datagram came in on, and to send its poll with
// the card's address as the sender.

// Asks the system to report the arrival card of every datagram on `socket`.
boost::system::error_code reportArrivalCard(boost::asio::ip::udp::socket& socket);

struct ReceivedDatagram {
  std::size_t length = 0;  // bytes placed in the buffer; the rest of a longer datagram is lost
  std::optional<boost::asio::ip::udp::endpoint> sender;
  unsigned card = 0;        // index of the arrival card; 0 when the system did not say
  Ipv4Bytes destination{};  // the address the datagram was sent to, when the system said
};

// Reads one datagram that is already waiting, without blocking; would_block
// when none is.
boost::system::error_code receiveWaiting(boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                                         ReceivedDatagram& datagram);

// Sends one datagram with `source` as its sender address, routed as from a
// socket bound to that address, whatever address this socket is bound to.
boost::system::error_code sendFromAddress(boost::asio::ip::udp::socket& socket, std::span<const std::uint8_t> packet,
                                          const boost::asio::ip::udp::endpoint& destination, const Ipv4Bytes& source);
// ---- end of discovery sockets -----------------------------------------------

// ---- Multicast listening -----------------------------------------------------
// The monitor hears up to 99 sACN groups, more than one socket may join on
// some systems, so it spreads them over several sockets bound to one port.

// How many groups one socket may join (Linux: igmp_max_memberships).
std::size_t groupsPerSocket();

// Makes `socket` hear only the groups it joined itself. A Linux socket bound
// to the wildcard address otherwise hears every group any socket of the
// computer joined, and sockets sharing the groups would each hear them all.
boost::system::error_code hearOwnGroupsOnly(boost::asio::ip::udp::socket& socket);
// ---- end of multicast listening ---------------------------------------------

// ---- Datagram batches --------------------------------------------------------
// A datagram costs a system call, and on a loaded machine the call costs more
// than the send: datagrams planned together leave together.

struct OutgoingDatagram {
  boost::asio::ip::udp::endpoint to;
  std::span<const std::uint8_t> bytes;
};

// Sends each datagram on `socket` and sets its entry of `errors` (the same
// length): in as few system calls as the system allows. A failed datagram
// does not stop the ones after it.
void sendDatagrams(boost::asio::ip::udp::socket& socket, std::span<const OutgoingDatagram> datagrams,
                   std::span<boost::system::error_code> errors);
// ---- end of datagram batches -------------------------------------------------

}  // namespace desk::platform

// ---- Service log, descriptor limit, terminal ---------------------------------
namespace desk::platform {

// Separator between the elements of a path on this system.
extern const char pathSeparator;

// Where the service keeps its own state (its log): $XDG_STATE_HOME/orvanteel
// or ~/.local/state/orvanteel on Linux, %LOCALAPPDATA%\Orvanteel on Windows.
// Empty when none can be had.
std::string stateDirectory();

// Appends to a file, creating it readable by its owner only. False on failure.
bool appendToFile(const std::string& path, std::string_view text);

// Size of a file in bytes; 0 when it cannot be read.
std::uint64_t fileSize(const std::string& path);

// Moves a file over another; false on failure.
bool replaceFile(const std::string& from, const std::string& to);

// Raises this process's limit of open descriptors to the most the system
// allows, and returns the limit now in force (a large number where the system
// has none for sockets).
std::size_t raiseDescriptorLimit();

// Whether a browser window can be opened at all: on Linux a desktop session
// and xdg-open must be there.
bool browserAvailable();

// Writes a message to standard error when it is a terminal; false (and
// nothing written) when it is not.
bool tellTerminal(std::string_view text);

}  // namespace desk::platform
// ---- end of service log, descriptor limit, terminal --------------------------

// ---- Output timing -----------------------------------------------------------
namespace desk::platform {

// A precise wait for the output's frame deadlines. Linux sleeps to the
// absolute deadline on the monotonic clock; Windows waits on a waitable timer
// of high resolution, or where the system has none, on an ordinary one with
// the system timer at 1 ms for as long as this object lives.
class FrameTimer {
 public:
  FrameTimer();
  ~FrameTimer();
  FrameTimer(const FrameTimer&) = delete;
  FrameTimer& operator=(const FrameTimer&) = delete;

  void waitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  // Only the Windows implementation uses these.
  [[maybe_unused]] void* handle_ = nullptr;     // the timer
  [[maybe_unused]] bool periodRaised_ = false;  // timeBeginPeriod(1) is in force
};

// Raises the calling thread's priority as far as the system lets this user
// (Linux: real-time round robin, else a lower nice value; Windows: highest).
// False when nothing could be raised.
bool raiseThreadPriority();

}  // namespace desk::platform
// ---- end of output timing ----------------------------------------------------
