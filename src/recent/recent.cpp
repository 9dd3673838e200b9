#include "recent/recent.hpp"

#include "http/reply.hpp"
#include "json/read_json.hpp"
#include "platform/platform.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace desk::recent {
namespace {

constexpr unsigned storeFolderPermissions = 0700;
constexpr unsigned storeFilePermissions = 0600;

// The whole file, or nothing when it cannot be opened or read (a directory
// opens but does not read).
std::optional<std::string> readWholeFile(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::nullopt;
  std::string content;
  char chunk[64 * 1024];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    content.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return std::nullopt;
  return content;
}

bool isExistingFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

std::string recentStore() {
  const std::string folder = platform::configDirectory() + "/orvanteel";
  platform::makeDirectories(folder, storeFolderPermissions);
  return folder + "/recent-html.json";
}

RecentList loadRecent() {
  const auto text = readWholeFile(recentStore());
  if (!text) return {};
  return decodeRecentList(*text).value_or(RecentList{});
}

void saveRecent(const RecentList& list) {
  platform::writeFileAtomically(recentStore(), encodeRecentList(list), storeFilePermissions);
}

void rememberRecent(const std::string& path) {
  const std::string clean = platform::cleanPath(path);
  saveRecent(withRemembered(loadRecent(), clean, platform::lastPathElement(clean)));
}

RecentList existingRecent() {
  auto kept = keepExisting(loadRecent(), isExistingFile, platform::lastPathElement);
  saveRecent(kept);
  return kept;
}

std::optional<std::string> chooseHTML() {
  const auto choice = platform::chooseHtmlFile();
  if (choice.failed) return std::nullopt;
  return std::string(trimSpace(choice.path));
}

http::Reply serveChosenHTML(const std::string& path) {
  auto html = readWholeFile(path);
  if (!html) return http::errorReply(404, "Soubor už na disku není.");
  rememberRecent(path);
  return http::jsonReply(
      200, json::Map{{"html", std::move(*html)}, {"name", platform::lastPathElement(path)}, {"path", path}});
}

http::Reply recentList(const http::Request&) {
  return http::jsonReply(200, json::Map{{"files", recentJson(existingRecent())}});
}

http::Reply pickHTML(const http::Request& request) {
  if (request.method != "POST") return http::errorReply(405, "Výběr souboru je zápis.");
  const auto chosen = chooseHTML();
  if (!chosen || chosen->empty()) return http::jsonReply(200, json::Map{{"path", ""}});
  return serveChosenHTML(*chosen);
}

http::Reply openRecent(const http::Request& request) {
  const auto value = json::firstValue(request.body, request.bodyCut);
  const auto members = value ? json::recordMembers(*value) : std::nullopt;
  std::string path;
  if (!members || !json::readText(*members, "path", path)) return http::errorReply(400, "Cesta chybí.");
  path = platform::cleanPath(path);
  const auto stored = loadRecent();
  const bool listed =
      std::any_of(stored.begin(), stored.end(), [&path](const RecentFile& entry) { return entry.path == path; });
  if (!listed) return http::errorReply(403, "Tento soubor není v seznamu.");
  return serveChosenHTML(path);
}

}  // namespace desk::recent
