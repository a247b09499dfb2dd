#include "files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace {

// Windows hands main its arguments in the ANSI code page, and a stream opens a
// char name in that code page; a filesystem::path made from the same chars
// takes each byte for the letter of the same number (0x9A for U+009A, not š),
// and so would test a file that does not exist.
std::filesystem::path PathOf(const char *name) {
#ifdef _WIN32
  const int size = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (size <= 1) return std::filesystem::path();
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), size);
  wide.resize(size - 1);  // the count includes the terminating NUL
  return wide;
#else
  return name;
#endif
}

}  // namespace

bool IsFolder(const char *name) {
  std::error_code err;
  return std::filesystem::is_directory(PathOf(name), err);
}

bool SameFile(const char *a, const char *b) {
  std::error_code err;
  return std::strcmp(a, b) == 0 || std::filesystem::equivalent(PathOf(a), PathOf(b), err);
}
