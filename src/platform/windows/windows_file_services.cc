#include "platform/windows/windows_file_services.h"

#include <cstring>
#include <cwchar>

#include "roller/file_copy.h"
#include "roller/run_driver.h"

namespace {

// A name in UTF-16; a UTF-8 name of EVENT_PATH_SIZE bytes never takes more
// units than it has bytes.
using wide_name = wchar_t[EVENT_PATH_SIZE];

// Converts the UTF-8 name path into name; returns false when it is not
// valid UTF-8 or does not fit.
bool to_wide(const char* path, wide_name& name) {
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, name,
                                  static_cast<int>(EVENT_PATH_SIZE));
  return units > 0;
}

// Returns c with a to z folded to A to Z.
wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Returns true when name's last part names a device, whatever follows its
// first dot: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9. Opening a
// port can have effects of its own, so such a name is never opened.
bool names_device(const wchar_t* name) {
  const wchar_t* part = name;
  for (const wchar_t* c = name; *c != L'\0'; ++c) {
    if (*c == L'\\' || *c == L'/' || *c == L':') part = c + 1;
  }
  wchar_t base[8] = {};
  int length = 0;
  for (; part[length] != L'\0' && part[length] != L'.'; ++length) {
    if (length == 7) return false;
    base[length] = upper(part[length]);
  }
  // Windows drops the spaces before the dot of a device name.
  while (length > 0 && base[length - 1] == L' ') base[--length] = L'\0';
  static constexpr const wchar_t* devices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
  for (const wchar_t* device : devices) {
    if (std::wcscmp(base, device) == 0) return true;
  }
  return length == 4 && (std::wcsncmp(base, L"COM", 3) == 0 || std::wcsncmp(base, L"LPT", 3) == 0) &&
         base[3] >= L'1' && base[3] <= L'9';
}

// Returns an OVERLAPPED that places a call at offset.
OVERLAPPED at_offset(long long offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  return place;
}

// The most bytes one call moves.
constexpr std::size_t CALL_LIMIT = 1u << 30;

long long read_handle(HANDLE handle, void* data, std::size_t length, long long offset) {
  OVERLAPPED place = at_offset(offset);
  DWORD got = 0;
  DWORD wanted = static_cast<DWORD>(length < CALL_LIMIT ? length : CALL_LIMIT);
  if (ReadFile(handle, data, wanted, &got, &place)) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool write_handle(HANDLE handle, const void* data, std::size_t length, long long offset) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    OVERLAPPED place = at_offset(offset);
    DWORD done = 0;
    DWORD wanted = static_cast<DWORD>(length < CALL_LIMIT ? length : CALL_LIMIT);
    if (!WriteFile(handle, bytes, wanted, &done, &place) || done == 0) return false;
    bytes += done;
    length -= done;
    offset += done;
  }
  return true;
}

// Sets the length of the file open on handle.
bool set_length(HANDLE handle, long long size) {
  LARGE_INTEGER place;
  place.QuadPart = size;
  return SetFilePointerEx(handle, place, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

// Returns true when handle is a disk file, not a folder or a device.
bool is_disk_file(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
  return GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle, &information) &&
         !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool windows_file_services::open(const char* path) {
  wide_name name;
  if (!to_wide(path, name) || names_device(name)) return false;
  // Read and write sharing let a waiting run open the file; the lock below
  // is what makes it wait.
  file_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // A file marked read-only is not to be written, whoever runs.
  if (!is_disk_file(file_, information_) ||
      (information_.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    return false;
  }
  // One run at a time: wait for whoever holds the file. A file system
  // without locks lets the run go on unlocked.
  OVERLAPPED whole{};
  locked_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file_, &size)) {
    close();
    return false;
  }
  size_ = size.QuadPart;
  return true;
}

long long windows_file_services::size() { return size_; }

bool windows_file_services::identity(file_identity& id) {
  const DWORD parts[] = {information_.dwVolumeSerialNumber, information_.nFileIndexHigh,
                         information_.nFileIndexLow};
  static_assert(sizeof parts <= FILE_IDENTITY_SIZE);
  std::memcpy(id.bytes, parts, sizeof parts);
  id.length = sizeof parts;
  return true;
}

long long windows_file_services::read_at(void* data, std::size_t length, long long offset) {
  return read_handle(file_, data, length, offset);
}

bool windows_file_services::write_at(const void* data, std::size_t length, long long offset) {
  if (!write_handle(file_, data, length, offset)) return false;
  long long end = offset + static_cast<long long>(length);
  if (end > size_) size_ = end;
  return true;
}

bool windows_file_services::reserve(long long old_size, long long new_size) {
  // Zeros written into the new part secure its storage on any file system,
  // sparse files and compression included, whatever a longer end of file
  // does there. A rewrite grows the file by a few hundred bytes at most.
  if (write_zeros(*this, old_size, new_size)) return true;
  truncate(old_size);
  return false;
}

bool windows_file_services::truncate(long long size) {
  if (!set_length(file_, size)) return false;
  size_ = size;
  return true;
}

bool windows_file_services::sync() { return FlushFileBuffers(file_); }

bool windows_file_services::close() {
  if (locked_) {
    OVERLAPPED whole{};
    UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &whole);
  }
  HANDLE file = file_;
  file_ = INVALID_HANDLE_VALUE;
  return CloseHandle(file);
}

journal_presence windows_file_services::journal_find(const char* path) {
  wide_name name;
  if (!to_wide(path, name) || names_device(name)) return JOURNAL_ABSENT;
  DWORD attributes = GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? JOURNAL_ABSENT
                                                                          : JOURNAL_UNKNOWN;
  }
  // A folder or a link at the journal's name is no journal.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return JOURNAL_ABSENT;
  journal_ = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (journal_ == INVALID_HANDLE_VALUE) return JOURNAL_UNKNOWN;
  BY_HANDLE_FILE_INFORMATION information;
  if (!is_disk_file(journal_, information)) {
    journal_close();
    return JOURNAL_ABSENT;
  }
  return JOURNAL_PRESENT;
}

bool windows_file_services::journal_create(const char* path) {
  wide_name name;
  if (!to_wide(path, name) || names_device(name)) return false;
  journal_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return journal_ != INVALID_HANDLE_VALUE;
}

long long windows_file_services::journal_read(void* data, std::size_t length, long long offset) {
  return read_handle(journal_, data, length, offset);
}

bool windows_file_services::journal_write(const void* data, std::size_t length,
                                          long long offset) {
  return write_handle(journal_, data, length, offset);
}

// Windows has no call that flushes a folder; its file systems keep their
// own entries safe once the file is flushed.
bool windows_file_services::journal_sync() { return FlushFileBuffers(journal_); }

bool windows_file_services::journal_close() {
  HANDLE journal = journal_;
  journal_ = INVALID_HANDLE_VALUE;
  return CloseHandle(journal);
}

bool windows_file_services::journal_remove(const char* path) {
  wide_name name;
  return to_wide(path, name) && DeleteFileW(name);
}
