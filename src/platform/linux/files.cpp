#include "platform/linux/xdg.hpp"
#include "platform/platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace desk::platform {
namespace {

bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file a chain of links ends at (`path` itself when it is no link). A
// dangling link gives the path it points to, so a write creates that file;
// a loop gives nothing.
std::optional<std::string> followLinks(std::string path) {
  constexpr int linkLimit = 40;  // the kernel's own limit on a chain
  for (int hop = 0; hop < linkLimit; ++hop) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return path;
    std::string next(target.data(), static_cast<std::size_t>(length));
    if (next.front() != '/') {
      const auto slash = path.rfind('/');
      next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
    }
    path = std::move(next);
  }
  return std::nullopt;
}

// A new file next to `path` that nobody else has opened: the name is fresh and
// O_EXCL refuses anything already there, links included.
int createSibling(const std::string& path, unsigned permissions, std::string& created) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(dir.size());
  std::random_device entropy;
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(entropy()));
    created = dir + "." + name + suffix;
    const int fd = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permissions));
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Makes the rename itself survive a crash.
void syncDirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::optional<std::string> executablePath() {
  // The kernel's link names the running file; resolving it also fails when
  // the file has been deleted or replaced since the start.
  char* resolved = realpath("/proc/self/exe", nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string path(resolved);
  std::free(resolved);
  return path;
}

std::string configDirectory() {
  return linux_impl::userDirectory("XDG_CONFIG_HOME", ".config").value_or(linux_impl::temporaryDirectory());
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing lies above the root
    }
    kept.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

std::string lastPathElement(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool makeDirectories(const std::string& path, unsigned permissions) {
  if (path.empty()) return false;
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    // An existing parent may refuse creation with another error than EEXIST.
    if (mkdir(prefix.c_str(), static_cast<mode_t>(permissions)) != 0 && errno != EEXIST && !isDirectory(prefix))
      return false;
    if (end == std::string::npos) break;
  }
  return isDirectory(path);
}

FileContent readWholeFile(const std::string& path) {
  // O_NONBLOCK: a pipe at the path must not hold the request forever.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {errno == ENOENT || errno == ENOTDIR ? ReadOutcome::missing : ReadOutcome::failed, {}};
  FileContent file;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    file.outcome = ReadOutcome::read;
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n > 0) {
        file.bytes.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        file = {ReadOutcome::failed, {}};
        break;
      }
    }
  }
  close(fd);
  return file;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool writeFileAtomically(const std::string& path, std::string_view content, unsigned permissions) {
  const auto followed = followLinks(path);
  if (!followed) return false;
  const std::string& target = *followed;
  struct stat existing {};
  const bool replacing = stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  std::string temporary;
  const int fd = createSibling(target, permissions, temporary);
  if (fd < 0) return false;
  const bool kept = !replacing || fchmod(fd, existing.st_mode & 07777) == 0;
  const bool written = kept && writeAll(fd, content) && fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  syncDirectoryOf(target);
  return true;
}

void removeLeftoverTemporaries(const std::string& path) {
  const auto followed = followLinks(path);
  if (!followed) return;
  const auto slash = followed->rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : followed->substr(0, slash);
  // The names createSibling gives: "." + name + "." + eight hex digits.
  std::string prefix = ".";
  prefix.append(*followed, slash == std::string::npos ? 0 : slash + 1);
  prefix += '.';
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + 8 || name.substr(0, prefix.size()) != prefix) continue;
    if (name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string_view::npos) continue;
    unlinkat(dirfd(folder), entry->d_name, 0);
  }
  closedir(folder);
}

bool moveAside(const std::string& path, const std::string& aside) {
  return rename(path.c_str(), aside.c_str()) == 0;
}

}  // namespace desk::platform
