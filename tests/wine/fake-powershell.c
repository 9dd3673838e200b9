/* Stand-in for powershell.exe, placed beside the desk, where Windows looks
 * first. It records its arguments and prints the path in choice.txt (UTF-8)
 * as the real one would: in UTF-8 when the script sets the console's output
 * encoding to UTF-8 (with a byte-order mark when bom.txt exists), otherwise in
 * code page 852, the console code page of Czech Windows. With oem.txt it
 * ignores the script's wish. Without choice.txt it prints nothing: a cancel.
 * Control files lie in this program's own folder. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static wchar_t folder[MAX_PATH];

static wchar_t* besideMe(const wchar_t* name) {
  static wchar_t path[MAX_PATH * 2];
  swprintf(path, MAX_PATH * 2, L"%ls\\%ls", folder, name);
  return path;
}

static int exists(const wchar_t* name) { return GetFileAttributesW(besideMe(name)) != INVALID_FILE_ATTRIBUTES; }

static char* readAll(const wchar_t* name, DWORD* size) {
  HANDLE file = CreateFileW(besideMe(name), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return NULL;
  char* bytes = calloc(1, 65536);
  ReadFile(file, bytes, 65535, size, NULL);
  CloseHandle(file);
  return bytes;
}

static void writeAll(HANDLE out, const char* bytes, DWORD size) {
  DWORD written = 0;
  WriteFile(out, bytes, size, &written, NULL);
}

int wmain(int argc, wchar_t** argv) {
  GetModuleFileNameW(NULL, folder, MAX_PATH);
  *wcsrchr(folder, L'\\') = 0;

  /* Every argument as UTF-8, one per line. */
  HANDLE log = CreateFileW(besideMe(L"args.txt"), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  int asksUtf8 = 0;
  for (int i = 1; i < argc; ++i) {
    char line[8192];
    const int length = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, line, sizeof line, NULL, NULL);
    if (length > 0) {
      line[length - 1] = '\n';
      writeAll(log, line, (DWORD)length);
    }
    if (wcsstr(argv[i], L"[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding") != NULL ||
        wcsstr(argv[i], L"[Console]::OutputEncoding = [System.Text.Encoding]::UTF8") != NULL)
      asksUtf8 = 1;
  }
  CloseHandle(log);

  DWORD size = 0;
  char* choice = readAll(L"choice.txt", &size);
  if (choice == NULL) return 0;
  wchar_t text[4096];
  const int characters = MultiByteToWideChar(CP_UTF8, 0, choice, (int)size, text, 4095);
  const UINT codePage = asksUtf8 && !exists(L"oem.txt") ? CP_UTF8 : 852;
  char out[16384];
  int length = WideCharToMultiByte(codePage, 0, text, characters, out, sizeof out - 2, NULL, NULL);
  out[length++] = '\r';
  out[length++] = '\n';
  HANDLE stdoutHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (codePage == CP_UTF8 && exists(L"bom.txt")) writeAll(stdoutHandle, "\xEF\xBB\xBF", 3);
  writeAll(stdoutHandle, out, (DWORD)length);
  return 0;
}
