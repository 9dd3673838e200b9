/* Prints a text value of HKEY_CURRENT_USER as UTF-8 bytes on standard output,
 * untouched by any console code page: user-value.exe <key> [<value>]; without
 * a value name, the key's default value. Exit code 1 when there is none. */
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  wchar_t value[4096];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, argv[1], argc > 2 ? argv[2] : NULL, RRF_RT_REG_SZ, NULL, value, &size) !=
      ERROR_SUCCESS)
    return 1;
  char out[16384];
  const int length = WideCharToMultiByte(CP_UTF8, 0, value, -1, out, sizeof out, NULL, NULL);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out, (DWORD)(length > 0 ? length - 1 : 0), &written, NULL);
  return 0;
}
