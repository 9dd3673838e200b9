#include "platform/linux/desktop_entry.hpp"
#include "platform/linux/xdg.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

#include <unistd.h>

namespace desk::platform {
namespace {

constexpr const char* entryName = "orvanteel.desktop";
constexpr unsigned privateDirectory = 0700;  // what the base-directory rules ask for new folders
constexpr unsigned entryPermissions = 0644;

void writeEntry(const std::optional<std::string>& base, const char* folder, const std::string& content) {
  if (!base) return;
  const std::string dir = *base + "/" + folder;
  makeDirectories(dir, privateDirectory);
  writeFileAtomically(dir + "/" + entryName, content, entryPermissions);
}

void removeEntry(const std::optional<std::string>& base, const char* folder) {
  if (!base) return;
  unlink((*base + "/" + folder + "/" + entryName).c_str());
}

}  // namespace

// Every start rewrites both entries, so they name the executable that ran last.
void install() {
  const auto exe = executablePath();
  if (!exe) return;
  writeEntry(linux_impl::userDirectory("XDG_DATA_HOME", ".local/share"), "applications",
             linux_impl::linkHandlerEntry(*exe));
  process::runAndWait({"xdg-mime", "default", entryName, "x-scheme-handler/orvanteel"});
  writeEntry(linux_impl::userDirectory("XDG_CONFIG_HOME", ".config"), "autostart", linux_impl::loginEntry(*exe));
}

// The link handler goes with the login start; the user's default-handler
// choice may still name it, which a missing entry turns into no handler.
void uninstall() {
  removeEntry(linux_impl::userDirectory("XDG_CONFIG_HOME", ".config"), "autostart");
  removeEntry(linux_impl::userDirectory("XDG_DATA_HOME", ".local/share"), "applications");
}

}  // namespace desk::platform
