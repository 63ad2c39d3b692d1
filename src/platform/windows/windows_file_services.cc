#include "platform/windows/windows_file_services.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <cwchar>
#include <limits>

#include "text/text_routines.h"

namespace {

// The most UTF-16 units of a name, the "\\?\" prefix and the terminator
// counted.
constexpr int WIDE_NAME_SIZE = 32768;

// Returns the UTF-8 name path in UTF-16, in storage that the next call
// reuses, or nullptr when it is not valid UTF-8 or too long.
const wchar_t* to_wide(const char* path) {
  static wchar_t name[WIDE_NAME_SIZE];
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, name, WIDE_NAME_SIZE) > 0
             ? name
             : nullptr;
}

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
    base[length] = fold_case(part[length]);
  }
  // Windows drops the spaces before the dot of a device name.
  while (length > 0 && base[length - 1] == L' ') base[--length] = L'\0';
  static constexpr const wchar_t* devices[] = {L"con", L"prn", L"aux", L"nul"};
  for (const wchar_t* device : devices) {
    if (std::wcscmp(base, device) == 0) return true;
  }
  return length == 4 && (std::wcsncmp(base, L"com", 3) == 0 || std::wcsncmp(base, L"lpt", 3) == 0) &&
         base[3] >= L'1' && base[3] <= L'9';
}

// What the last failed call failed for.
failure_kind last_failure_kind = FAILURE_OTHER;

// Notes what the call that just failed failed for; returns false.
bool failed() {
  switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      last_failure_kind = FAILURE_NO_ROOM;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILENAME_EXCED_RANGE:
      last_failure_kind = FAILURE_REFUSED;
      break;
    default:
      last_failure_kind = FAILURE_OTHER;
  }
  return false;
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

long read_handle(HANDLE handle, void* data, std::size_t length, long long offset) {
  OVERLAPPED place = at_offset(offset);
  DWORD got = 0;
  DWORD wanted = static_cast<DWORD>(length < CALL_LIMIT ? length : CALL_LIMIT);
  if (ReadFile(handle, data, wanted, &got, &place)) return static_cast<long>(got);
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool write_handle(HANDLE handle, const void* data, std::size_t length, long long offset) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    OVERLAPPED place = at_offset(offset);
    DWORD done = 0;
    DWORD wanted = static_cast<DWORD>(length < CALL_LIMIT ? length : CALL_LIMIT);
    if (!WriteFile(handle, bytes, wanted, &done, &place)) return failed();
    if (done == 0) {
      SetLastError(ERROR_DISK_FULL);
      return failed();
    }
    bytes += done;
    length -= done;
    offset += done;
  }
  return true;
}

// Sets the length of the file open on handle.
bool set_end(HANDLE handle, long long size) {
  LARGE_INTEGER place;
  place.QuadPart = size;
  return (SetFilePointerEx(handle, place, nullptr, FILE_BEGIN) && SetEndOfFile(handle)) ||
         failed();
}

// Returns true when handle is a disk file, not a folder or a device.
bool is_disk_file(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
  return GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle, &information) &&
         !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns the size of the file open on handle, or -1.
long long size_of(HANDLE handle) {
  LARGE_INTEGER size;
  return GetFileSizeEx(handle, &size) ? size.QuadPart : -1;
}

// Returns path in UTF-16 when it names no device, else nullptr.
const wchar_t* disk_name(const char* path) {
  const wchar_t* name = to_wide(path);
  return name != nullptr && !names_device(name) ? name : nullptr;
}

static_assert(SECURITY_MAX_SID_SIZE <= OWNER_ID_SIZE, "an owner fits");

// Copies into sid, of SECURITY_MAX_SID_SIZE bytes, the owner of the file
// open on handle; returns false where the file system keeps no owners or
// the owner cannot be read.
bool owner_of(HANDLE handle, unsigned char* sid) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  bool told = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
              owner != nullptr && IsValidSid(owner) &&
              CopySid(SECURITY_MAX_SID_SIZE, sid, owner);
  if (descriptor != nullptr) LocalFree(descriptor);
  return told;
}

// Copies into sid, of SECURITY_MAX_SID_SIZE bytes, the owner that a file
// this process makes gets: the user, or for an elevated administrator the
// Administrators group.
bool maker_of_new_files(unsigned char* sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  union {
    TOKEN_OWNER owner;
    unsigned char bytes[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
  } information;
  DWORD size = 0;
  bool told = GetTokenInformation(token, TokenOwner, &information, sizeof information, &size) &&
              CopySid(SECURITY_MAX_SID_SIZE, sid, information.owner.Owner);
  CloseHandle(token);
  return told;
}

// Returns the event file's owner as the security calls take it, which
// only read it.
PSID owner_sid(const locked_file& event) { return const_cast<unsigned char*>(event.owner.id); }

// Returns true when sid could have written the event file: its owner,
// SYSTEM or the Administrators group, whoever is running.
bool writes_event_file(PSID sid, const locked_file& event) {
  return (event.owner.size > 0 && EqualSid(sid, owner_sid(event))) ||
         IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// The rights that change a file's bytes, its access list or its owner, or
// remove it.
constexpr DWORD WRITE_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER |
                               DELETE | GENERIC_WRITE | GENERIC_ALL;

// Returns true when the file open on handle can have been written only by
// whoever could have written the event file: its owner could, and its
// access list lets no one else write it. A file system that keeps no
// owners keeps none for either file.
bool trusted_journal(HANDLE handle, const locked_file& event) {
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool told =
      GetSecurityInfo(handle, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &list, nullptr, &descriptor) == ERROR_SUCCESS &&
      owner != nullptr && IsValidSid(owner);
  bool trusted = told ? writes_event_file(owner, event) : event.owner.size == 0;
  // No access list at all lets everyone write.
  if (told && trusted) trusted = list != nullptr;
  for (DWORD i = 0; told && trusted && i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) {
      trusted = false;
      break;
    }
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    PSID grantee = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & WRITE_RIGHTS) && !EqualSid(grantee, owner) &&
        !writes_event_file(grantee, event))
      trusted = false;
  }
  if (descriptor != nullptr) LocalFree(descriptor);
  return trusted;
}

// The rights of reading a file, of all an entry of its access list grants.
DWORD reading_rights(DWORD mask) {
  if (mask & (GENERIC_READ | GENERIC_ALL)) return FILE_GENERIC_READ;
  return mask & (FILE_READ_DATA | FILE_READ_EA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE);
}

// The access list of a new journal, its own rather than its folder's: only
// the event file's owner, the journal's maker and SYSTEM may write it;
// those the event file's list lets read it, or keeps from reading it, get
// as much of the journal. Returns nullptr where the event file has no list.
PACL journal_access_list(const locked_file& event, PSID maker) {
  // An access list's size is a 16-bit count of bytes, a multiple of four.
  alignas(DWORD) static unsigned char bytes[65532];
  PACL list = reinterpret_cast<PACL>(bytes);
  PACL event_list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const windows_file* file = static_cast<const windows_file*>(event.file);
  bool made = GetSecurityInfo(file->handle(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &event_list, nullptr, &descriptor) == ERROR_SUCCESS &&
              event_list != nullptr && InitializeAcl(list, sizeof bytes, ACL_REVISION);
  // Who may not read the file may not read the journal: refusals go first.
  for (int refusals = 1; made && refusals >= 0; --refusals) {
    for (DWORD i = 0; made && i < event_list->AceCount; ++i) {
      void* entry = nullptr;
      if (!GetAce(event_list, i, &entry)) {
        made = false;
        break;
      }
      const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
      if (header->AceFlags & INHERIT_ONLY_ACE) continue;
      const ACCESS_ALLOWED_ACE* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      const DWORD rights = reading_rights(ace->Mask);
      PSID grantee = const_cast<DWORD*>(&ace->SidStart);
      if (rights == 0) continue;
      if (refusals && header->AceType == ACCESS_DENIED_ACE_TYPE)
        made = AddAccessDeniedAce(list, ACL_REVISION, rights, grantee);
      else if (!refusals && header->AceType == ACCESS_ALLOWED_ACE_TYPE)
        made = AddAccessAllowedAce(list, ACL_REVISION, rights, grantee);
    }
  }
  if (made && event.owner.size > 0) {
    made = AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, owner_sid(event));
  }
  unsigned char system[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system;
  made = made && AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, maker) &&
         CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size) &&
         AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, system);
  if (descriptor != nullptr) LocalFree(descriptor);
  return made ? list : nullptr;
}

}  // namespace

void windows_file::take(HANDLE handle, file_offset size, bool locked) {
  handle_ = handle;
  locked_ = locked;
  opened(size);
}

long windows_file::read_at(void* data, std::size_t length, file_offset offset) {
  return read_handle(handle_, data, length, offset);
}

bool windows_file::write_bytes(const void* data, std::size_t length, file_offset offset) {
  return write_handle(handle_, data, length, offset);
}

bool windows_file::set_length(file_offset size) { return set_end(handle_, size); }

bool windows_file::sync() { return FlushFileBuffers(handle_) || failed(); }

bool windows_file::close() {
  if (locked_) {
    OVERLAPPED whole{};
    UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
  }
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return CloseHandle(handle);
}

bool windows_file_system::open_locked(const char* path, locked_file& event) {
  windows_file* file = first_closed(files_);
  const wchar_t* name = disk_name(path);
  if (file == nullptr || name == nullptr) return false;
  // Read and write sharing let a waiting run open the file; the lock below
  // is what makes it wait.
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // A file marked read-only is not to be written, whoever runs.
  BY_HANDLE_FILE_INFORMATION information;
  if (!is_disk_file(handle, information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    CloseHandle(handle);
    return false;
  }
  // One run at a time: wait for whoever holds the file. A file system
  // without locks lets the run go on unlocked.
  OVERLAPPED whole{};
  bool locked = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  file->take(handle, size_of(handle), locked);
  if (file->size() < 0) {
    file->close();
    return false;
  }
  event.file = file;
  event.owner.size = owner_of(handle, event.owner.id) ? GetLengthSid(event.owner.id) : 0;
  event.group.size = 0;
  event.permissions = 0;
  // The name as the file system spells it, whatever spelling opened it:
  // trailing dots and spaces gone, the case on disk, the full path.
  static wchar_t final_name[WIDE_NAME_SIZE];
  DWORD units = GetFinalPathNameByHandleW(handle, final_name, WIDE_NAME_SIZE,
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (units == 0 || units >= static_cast<DWORD>(WIDE_NAME_SIZE)) {
    // Where the handle's name cannot be told (wine cannot tell one past
    // 260 characters), the full path of the name as typed, its trailing
    // dots and spaces gone and any 8.3 part made long, leads to the same
    // folder and differs from it at most in case, which names ignore.
    static wchar_t typed[WIDE_NAME_SIZE];
    units = GetFullPathNameW(name, WIDE_NAME_SIZE, typed, nullptr);
    if (units > 0 && units < static_cast<DWORD>(WIDE_NAME_SIZE))
      units = GetLongPathNameW(typed, final_name, WIDE_NAME_SIZE);
  }
  if (units == 0 || units >= static_cast<DWORD>(WIDE_NAME_SIZE) ||
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, final_name, -1, event.full_name,
                          static_cast<int>(sizeof event.full_name), nullptr, nullptr) == 0)
    event.full_name[0] = '\0';
  return true;
}

disk_file* windows_file_system::create_new(const char* path, const locked_file& event) {
  windows_file* file = first_closed(files_);
  const wchar_t* name = disk_name(path);
  if (file == nullptr || name == nullptr) return nullptr;
  unsigned char maker[SECURITY_MAX_SID_SIZE];
  const bool maker_known = maker_of_new_files(maker);
  SECURITY_DESCRIPTOR security;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  PACL list = maker_known ? journal_access_list(event, maker) : nullptr;
  if (list != nullptr && InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION) &&
      SetSecurityDescriptorDacl(&security, TRUE, list, FALSE) &&
      SetSecurityDescriptorControl(&security, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    attributes.lpSecurityDescriptor = &security;
  else if (event.owner.size > 0) {
    // A file system with owners must take the list, or later runs may not
    // trust what the folder's list lets others write.
    last_failure_kind = FAILURE_OTHER;
    return nullptr;
  }
  // Shared with no one: another run that looks for its journal meanwhile
  // finds it in use.
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, &attributes,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failed();
    return nullptr;
  }
  // A journal that later runs would not trust is not kept: a user who may
  // write the event file only through its access list rewrites it without
  // one.
  if (!trusted_journal(handle, event)) {
    CloseHandle(handle);
    DeleteFileW(name);
    last_failure_kind = FAILURE_REFUSED;
    return nullptr;
  }
  file->take(handle, 0, false);
  return file;
}

find_result windows_file_system::open_existing(const char* path, const locked_file& event,
                                               disk_file*& found) {
  windows_file* file = first_closed(files_);
  if (file == nullptr) return FILE_UNREADABLE;
  const wchar_t* name = disk_name(path);
  if (name == nullptr) return FILE_ABSENT;
  DWORD attributes = GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FILE_ABSENT
                                                                          : FILE_UNREADABLE;
  }
  // A folder or a link at the name is not the file looked for.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return FILE_UNTRUSTED;
  // First opened only to judge it, never following a link put there since
  // the look, so that a file of another's is left alone whether or not this
  // user may read it.
  HANDLE judged = CreateFileW(name, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (judged == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return FILE_ABSENT;
      // Every journal a run makes lets the event file's readers read its
      // owner.
      case ERROR_ACCESS_DENIED:
        return FILE_UNTRUSTED;
      case ERROR_SHARING_VIOLATION:
        return FILE_IN_USE;
      default:
        return FILE_UNREADABLE;
    }
  }
  BY_HANDLE_FILE_INFORMATION information;
  // Only a file that no one else can have written may change the event
  // file: see trusted_journal; and no other name leads to it.
  if (!is_disk_file(judged, information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      information.nNumberOfLinks != 1 || !trusted_journal(judged, event)) {
    CloseHandle(judged);
    return FILE_UNTRUSTED;
  }
  // The same file, opened to be read and, where this user may, written.
  // A run that holds it shares it with no one.
  HANDLE handle = ReOpenFile(judged, GENERIC_READ | GENERIC_WRITE | READ_CONTROL | DELETE,
                             FILE_SHARE_READ, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    handle = ReOpenFile(judged, GENERIC_READ | GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ,
                        FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    handle = ReOpenFile(judged, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                        FILE_FLAG_OPEN_REPARSE_POINT);
  const DWORD error = GetLastError();
  CloseHandle(judged);
  if (handle == INVALID_HANDLE_VALUE)
    return error == ERROR_SHARING_VIOLATION ? FILE_IN_USE : FILE_UNREADABLE;
  long long size = size_of(handle);
  if (size < 0) {
    CloseHandle(handle);
    return FILE_UNREADABLE;
  }
  file->take(handle, size, false);
  found = file;
  return FILE_FOUND;
}

// Marked for removal through the handle, which no other run shares: the
// name goes as the handle closes. A handle that may not remove the file
// (a journal this user may only read) closes first.
bool windows_file_system::remove(disk_file& file, const char* path) {
  windows_file& held = static_cast<windows_file&>(file);
  FILE_DISPOSITION_INFO gone{TRUE};
  const bool marked =
      SetFileInformationByHandle(held.handle(), FileDispositionInfo, &gone, sizeof gone);
  held.close();
  if (marked) return true;
  const wchar_t* name = to_wide(path);
  return name != nullptr && (DeleteFileW(name) || failed());
}

// Windows has no call that flushes a folder; its file systems keep their
// own entries safe once the file is flushed.
bool windows_file_system::sync_folder(const char*) { return true; }

failure_kind windows_file_system::last_failure() const { return last_failure_kind; }

// Windows has no limit on a process's file sizes.
file_offset windows_file_system::size_limit() const {
  return std::numeric_limits<file_offset>::max();
}

void windows_file_system::fill_random(unsigned char* bytes, std::size_t length) {
  if (BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(length),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0)
    return;
  // Without the random source, the clocks and the process tell runs apart.
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  spread_seed(static_cast<unsigned long long>(counter.QuadPart) ^
                  static_cast<unsigned long long>(GetCurrentProcessId()) << 40,
              bytes, length);
}
