#include "platform/process.hpp"

#include "platform/windows/text.hpp"

#include <windows.h>

namespace desk::platform::process {
namespace {

void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless they stand before a quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');  // before the closing quote
  line += L'"';
}

// The command line that hands `argv` to a program that splits it by the
// standard rules of the C runtime.
std::wstring commandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += L' ';
    appendQuoted(line, windows_impl::wide(argv[i]));
  }
  return line;
}

struct Child {
  HANDLE process = nullptr;
};

// Starts argv with no window; `output` (may be null) receives its stdout.
std::optional<Child> start(const std::vector<std::string>& argv, HANDLE output) {
  if (argv.empty()) return std::nullopt;
  std::wstring line = commandLine(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  BOOL inherit = FALSE;
  if (output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdInput = nullptr;
    startup.hStdError = nullptr;
    inherit = TRUE;
  }
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &info)) {
    return std::nullopt;
  }
  CloseHandle(info.hThread);
  return Child{info.hProcess};
}

std::optional<int> finish(Child child) {
  WaitForSingleObject(child.process, INFINITE);
  DWORD code = 0;
  const BOOL known = GetExitCodeProcess(child.process, &code);
  CloseHandle(child.process);
  if (!known) return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace

bool startDetached(const std::vector<std::string>& argv) {
  const auto child = start(argv, nullptr);
  if (!child) return false;
  CloseHandle(child->process);
  return true;
}

std::optional<int> runAndWait(const std::vector<std::string>& argv) {
  const auto child = start(argv, nullptr);
  if (!child) return std::nullopt;
  return finish(*child);
}

std::optional<Captured> runCapture(const std::vector<std::string>& argv) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return std::nullopt;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const auto child = start(argv, writeEnd);
  CloseHandle(writeEnd);
  if (!child) {
    CloseHandle(readEnd);
    return std::nullopt;
  }
  Captured captured;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) captured.output.append(chunk, got);
  CloseHandle(readEnd);
  captured.status = finish(*child).value_or(-1);
  return captured;
}

}  // namespace desk::platform::process
