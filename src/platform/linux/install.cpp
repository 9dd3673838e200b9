#include "platform/linux/desktop_entry.hpp"
#include "platform/linux/xdg.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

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

}  // namespace desk::platform
