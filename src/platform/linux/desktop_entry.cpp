#include "platform/linux/desktop_entry.hpp"

namespace desk::platform::linux_impl {

std::string quoteExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::string escapeStringValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string execValue(std::string_view executable, std::string_view rest) {
  return escapeStringValue(quoteExecArgument(executable)) + " " + std::string(rest);
}

namespace {

// An application entry that runs `executable` with `rest`; `extra` lines go
// before the last one.
std::string entryRunning(std::string_view executable, std::string_view rest, std::string_view extra) {
  return "[Desktop Entry]\nType=Application\nName=Orvanteel\nExec=" + execValue(executable, rest) + "\n" +
         std::string(extra) + "Terminal=false\n";
}

}  // namespace

std::string linkHandlerEntry(std::string_view executable) {
  return entryRunning(executable, "%u", "MimeType=x-scheme-handler/orvanteel;\nNoDisplay=true\n");
}

std::string loginEntry(std::string_view executable) {
  return entryRunning(executable, "--background", "");
}

}  // namespace desk::platform::linux_impl
