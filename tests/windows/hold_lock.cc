// Holds a file as another program would, until told to let go: locks FILE
// whole, or with a second argument only holds it open, then creates
// FILE.held, waits until FILE.free exists, lets go and ends.
//   hold_lock FILE [read | all | alone]
// read opens it to read as fopen does, sharing reading and writing; all
// shares removal too; alone shares nothing.
#include <windows.h>

#include <cwchar>

namespace {

// Returns true when a file exists at name.
bool exists(const wchar_t* name) { return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) return 2;
  const wchar_t* mode = argc == 3 ? argv[2] : L"lock";
  const bool lock = std::wcscmp(mode, L"lock") == 0;
  DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (std::wcscmp(mode, L"all") == 0) sharing |= FILE_SHARE_DELETE;
  if (std::wcscmp(mode, L"alone") == 0) sharing = 0;
  HANDLE file = CreateFileW(argv[1], lock ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, sharing,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  OVERLAPPED whole{};
  if (lock && !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return 4;
  wchar_t held[MAX_PATH];
  wchar_t free[MAX_PATH];
  std::swprintf(held, MAX_PATH, L"%ls.held", argv[1]);
  std::swprintf(free, MAX_PATH, L"%ls.free", argv[1]);
  CloseHandle(CreateFileW(held, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  while (!exists(free)) Sleep(10);
  if (lock) UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
  return 0;
}
