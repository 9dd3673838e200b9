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

std::string linkHandlerEntry(std::string_view executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvanteel\n"
         "Exec=" +
         execValue(executable, "%u") +
         "\n"
         "MimeType=x-scheme-handler/orvanteel;\n"
         "NoDisplay=true\n"
         "Terminal=false\n";
}

std::string loginEntry(std::string_view executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvanteel\n"
         "Exec=" +
         execValue(executable, "--background") +
         "\n"
         "Terminal=false\n";
}

}  // namespace desk::platform::linux_impl
