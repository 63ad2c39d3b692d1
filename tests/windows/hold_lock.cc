// Holds an exclusive lock on a file, as another program would, until told
// to let go: locks FILE whole, creates FILE.held, waits until FILE.free
// exists, then unlocks and ends.
#include <windows.h>

#include <cwchar>

namespace {

// Returns true when a file exists at name.
bool exists(const wchar_t* name) { return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return 4;
  wchar_t held[MAX_PATH];
  wchar_t free[MAX_PATH];
  std::swprintf(held, MAX_PATH, L"%ls.held", argv[1]);
  std::swprintf(free, MAX_PATH, L"%ls.free", argv[1]);
  CloseHandle(CreateFileW(held, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  while (!exists(free)) Sleep(10);
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
  return 0;
}
