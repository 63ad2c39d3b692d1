#include "platform/windows/windows_file_services.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <limits>

#include "platform/platform_support.h"
#include "platform/windows/journal_access.h"
#include "roller/diagnostic.h"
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

// Returns the UTF-8 full name path, as the run shows it, in UTF-16 with
// the prefix the calls need for a name past 260 units, in storage that the
// next call reuses; nullptr when it is not valid UTF-8 or, with the
// prefix, longer than Windows takes.
const wchar_t* to_wide_full(const char* path) {
  static wchar_t name[WIDE_NAME_SIZE];
  const wchar_t* shown = to_wide(path);
  return shown != nullptr && prefixed_full_name(shown, name, WIDE_NAME_SIZE) ? name : nullptr;
}

// Returns true when name begins with a drive's "X:\\".
bool begins_with_drive(const wchar_t* name) {
  return ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z')) &&
         name[1] == L':' && name[2] == L'\\';
}

// Writes head and then tail into name, of size units; returns false where
// they do not fit.
bool join(const wchar_t* head, const wchar_t* tail, wchar_t* name, std::size_t size) {
  const std::size_t head_length = std::wcslen(head);
  const std::size_t tail_length = std::wcslen(tail);
  if (head_length + tail_length >= size) return false;
  std::wmemcpy(name, head, head_length);
  std::wmemcpy(name + head_length, tail, tail_length + 1);
  return true;
}

// Returns true when name's last part names a device, as Windows decides:
// the part after the last '\\' or '/', or after a drive's "X:", up to its
// first '.' or ':', spaces at its end dropped, is CON, PRN, AUX, NUL, COM1
// to COM9 or LPT1 to LPT9 (the digit also ¹, ² or ³), in any case: COM1:,
// NUL:, nul.evt: and COM1:x name devices. Opening a port can have effects
// of its own, so such a name is never opened.
bool names_device(const wchar_t* name) {
  const wchar_t* part = name;
  if (name[0] != L'\0' && name[1] == L':') part = name + 2;
  for (const wchar_t* c = part; *c != L'\0'; ++c) {
    if (*c == L'\\' || *c == L'/') part = c + 1;
  }
  wchar_t base[8] = {};
  int length = 0;
  for (; part[length] != L'\0' && part[length] != L'.' && part[length] != L':'; ++length) {
    if (length == 7) return false;
    base[length] = fold_case(part[length]);
  }
  // Windows drops the spaces before the dot or colon of a device name.
  while (length > 0 && base[length - 1] == L' ') base[--length] = L'\0';
  static constexpr const wchar_t* devices[] = {L"con", L"prn", L"aux", L"nul"};
  for (const wchar_t* device : devices) {
    if (std::wcscmp(base, device) == 0) return true;
  }
  const wchar_t digit = base[3];
  return length == 4 && (std::wcsncmp(base, L"com", 3) == 0 || std::wcsncmp(base, L"lpt", 3) == 0) &&
         ((digit >= L'1' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
          digit == L'\u00b3');
}

// What the last failed call failed for, its system error, and the text of
// a refusal of this program's own, which stands for the error's where set.
failure_kind last_failure_kind = FAILURE_OTHER;
DWORD last_error_code = ERROR_SUCCESS;
const char* own_refusal = nullptr;

// The error of a write past the user's quota, which the headers lack.
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;

// Notes that a call failed with the system error error; returns false.
bool failed_with(DWORD error) {
  last_error_code = error;
  own_refusal = nullptr;
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case DISK_QUOTA_EXCEEDED:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_FILE_TOO_LARGE:
      last_failure_kind = FAILURE_NO_ROOM;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      last_failure_kind = FAILURE_NAME_TAKEN;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      last_failure_kind = FAILURE_REFUSED;
      break;
    case ERROR_LOCK_VIOLATION:
      last_failure_kind = FAILURE_BUSY;
      break;
    default:
      last_failure_kind = FAILURE_OTHER;
  }
  return false;
}

// Notes what the call that just failed failed for; returns false.
bool failed() { return failed_with(GetLastError()); }

// Notes a refusal of this program's own, of kind, told as text; returns
// false.
bool refused(failure_kind kind, const char* text) {
  last_failure_kind = kind;
  last_error_code = ERROR_SUCCESS;
  own_refusal = text;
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
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  failed_with(error);
  return -1;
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

// What an open handle is, as far as a run cares.
enum handle_kind { DISK_FILE, NOT_A_FILE, FOLDER, UNKNOWN_KIND };

// Tells what handle is open on, filling information for a disk file or a
// folder; UNKNOWN_KIND, the failure noted, where that cannot be read.
// Only a disk file's handle has the information to read: a device's, a
// pipe's or a FIFO's is never looked at.
handle_kind kind_of(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
  SetLastError(ERROR_SUCCESS);
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) {
    failed();
    return UNKNOWN_KIND;
  }
  if (type != FILE_TYPE_DISK) return NOT_A_FILE;
  if (!GetFileInformationByHandle(handle, &information)) {
    failed();
    return UNKNOWN_KIND;
  }
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FOLDER : DISK_FILE;
}

// Returns the size of the file open on handle, or -1.
long long size_of(HANDLE handle) {
  LARGE_INTEGER size;
  return GetFileSizeEx(handle, &size) ? size.QuadPart : -1;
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

// Returns whom sid is, as the journal's rules count it.
access_who who_is(PSID sid, const locked_file& event) {
  if (event.owner.size > 0 && EqualSid(sid, owner_sid(event))) return WHO_EVENT_OWNER;
  if (IsWellKnownSid(sid, WinLocalSystemSid)) return WHO_SYSTEM;
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return WHO_ADMINISTRATORS;
  if (IsWellKnownSid(sid, WinWorldSid)) return WHO_EVERYONE;
  return WHO_OTHER;
}

// Returns the grantee of entry, for the kinds of entry whose grantee
// follows the rights (plain and conditional grants and refusals), else
// nullptr.
PSID grantee_of(const void* entry) {
  switch (static_cast<const ACE_HEADER*>(entry)->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      return const_cast<DWORD*>(&static_cast<const ACCESS_ALLOWED_ACE*>(entry)->SidStart);
    default:
      return nullptr;
  }
}

// The entries of the list last read, in static storage.
access_entry read_table[ACCESS_ENTRIES_MAX];

// Reads list, which may be nullptr for no list, into read_table; returns
// false where an entry cannot be read.
bool read_entries(PACL list, const locked_file& event, access_list& read) {
  read = {read_table, 0, list != nullptr};
  if (list == nullptr) return true;
  if (list->AceCount > ACCESS_ENTRIES_MAX) return false;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) return false;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
    PSID grantee = grantee_of(entry);
    read_table[i] = {header->AceType, header->AceFlags,
                     static_cast<const ACCESS_ALLOWED_ACE*>(entry)->Mask,
                     grantee != nullptr ? who_is(grantee, event) : WHO_OTHER,
                     static_cast<WORD>(i)};
    read.count = i + 1;
  }
  return true;
}

// Returns the integrity level that the mandatory label in list, a
// system access list, gives: its RID, SECURITY_MANDATORY_MEDIUM_RID where
// there is none.
DWORD integrity_level(PACL list) {
  for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) break;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    PSID label = const_cast<DWORD*>(&static_cast<const SYSTEM_MANDATORY_LABEL_ACE*>(entry)->SidStart);
    return *GetSidSubAuthority(label, *GetSidSubAuthorityCount(label) - 1u);
  }
  return SECURITY_MANDATORY_MEDIUM_RID;
}

// What a file's security tells: its owner, its access list and its
// integrity level, read through a handle.
class file_security {
 public:
  // Reads them; told() is false where the owner and the list could not be
  // read. A system that keeps no labels gives every file the medium level.
  explicit file_security(HANDLE handle) {
    PACL labels = nullptr;
    told_ = GetSecurityInfo(handle, SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                LABEL_SECURITY_INFORMATION,
                            &owner_, nullptr, &list_, &labels, &descriptor_) == ERROR_SUCCESS;
    if (!told_)
      told_ = GetSecurityInfo(handle, SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner_,
                              nullptr, &list_, nullptr, &descriptor_) == ERROR_SUCCESS;
    told_ = told_ && owner_ != nullptr && IsValidSid(owner_);
    level_ = integrity_level(labels);
  }
  ~file_security() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  file_security(const file_security&) = delete;
  file_security& operator=(const file_security&) = delete;

  bool told() const { return told_; }
  PSID owner() const { return owner_; }
  PACL list() const { return list_; }
  DWORD level() const { return level_; }

 private:
  PSID owner_ = nullptr;
  PACL list_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  DWORD level_ = SECURITY_MANDATORY_MEDIUM_RID;
  bool told_ = false;
};

// Returns the handle the event file is open on.
HANDLE event_handle(const locked_file& event) {
  return static_cast<const windows_file*>(event.file)->handle();
}

// Returns true when the file open on handle can have been written only by
// whoever could have written the event file: see journal_trusted. A file
// system that keeps no owners keeps none for either file.
bool trusted_journal(HANDLE handle, const locked_file& event) {
  const file_security journal(handle);
  if (!journal.told()) return event.owner.size == 0;
  const file_security event_file(event_handle(event));
  access_list entries;
  return read_entries(journal.list(), event, entries) &&
         journal_trusted(who_is(journal.owner(), event), entries, journal.level(),
                         event_file.level());
}

// The entries of a new journal's list, in static storage.
access_entry made_table[ACCESS_ENTRIES_MAX + 4];

// A new journal's security: its own access list, see journal_entries, and
// the event file's integrity label where it has one of its own.
class journal_security {
 public:
  // Makes it for a journal of event made by maker; returns false where it
  // could not be made.
  bool make(const locked_file& event, PSID maker) {
    const file_security event_file(event_handle(event));
    access_list entries;
    if (!event_file.told() || !read_entries(event_file.list(), event, entries)) return false;
    const std::size_t count =
        journal_entries(entries, event.owner.size > 0, made_table, std::size(made_table));
    DWORD system_size = sizeof system_;
    DWORD everyone_size = sizeof everyone_;
    bool made = count > 0 && InitializeAcl(list(), sizeof list_, ACL_REVISION) &&
                CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &system_size) &&
                CreateWellKnownSid(WinWorldSid, nullptr, everyone_, &everyone_size);
    for (std::size_t i = 0; made && i < count; ++i) {
      const access_entry& entry = made_table[i];
      PSID grantee = nullptr;
      switch (entry.who) {
        case WHO_EVENT_OWNER: grantee = owner_sid(event); break;
        case WHO_MAKER: grantee = maker; break;
        case WHO_SYSTEM: grantee = system_; break;
        case WHO_EVERYONE: grantee = everyone_; break;
        default: {
          void* source = nullptr;
          made = GetAce(event_file.list(), entry.source, &source);
          grantee = made ? grantee_of(source) : nullptr;
        }
      }
      made = grantee != nullptr &&
             (entry.type == ACCESS_DENIED_ACE_TYPE
                  ? AddAccessDeniedAce(list(), ACL_REVISION, entry.mask, grantee)
                  : AddAccessAllowedAce(list(), ACL_REVISION, entry.mask, grantee));
    }
    made = made && InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, list(), FALSE) &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (made && event_file.level() != SECURITY_MANDATORY_MEDIUM_RID) {
      SID_IDENTIFIER_AUTHORITY authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
      PACL labels = reinterpret_cast<PACL>(labels_);
      made = InitializeSid(label_, &authority, 1);
      if (made) *GetSidSubAuthority(label_, 0) = event_file.level();
      made = made && InitializeAcl(labels, sizeof labels_, ACL_REVISION) &&
             AddMandatoryAce(labels, ACL_REVISION, 0, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, label_) &&
             SetSecurityDescriptorSacl(&descriptor_, TRUE, labels, FALSE);
    }
    return made;
  }

  SECURITY_DESCRIPTOR* descriptor() { return &descriptor_; }

 private:
  PACL list() { return reinterpret_cast<PACL>(list_); }

  // An access list's size is a 16-bit count of bytes, a multiple of four.
  alignas(DWORD) unsigned char list_[65532];
  alignas(DWORD) unsigned char labels_[64];
  alignas(DWORD) unsigned char label_[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) unsigned char system_[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) unsigned char everyone_[SECURITY_MAX_SID_SIZE];
  SECURITY_DESCRIPTOR descriptor_{};
};

// What one try to take a file that others may hold came to.
enum take_result { TAKEN, HELD, NOT_TAKEN };

// Tries take until it no longer finds the file held, telling once, after
// about a second, that the run waits for whoever holds path; gives up
// after LOCK_WAIT_SECONDS, returning HELD.
template <class take_type>
take_result wait_for_holder(const char* path, const char* waiting, take_type take) {
  const ULONGLONG start = GetTickCount64();
  bool told = false;
  for (;;) {
    const take_result result = take();
    if (result != HELD) return result;
    const ULONGLONG waited = GetTickCount64() - start;
    if (waited >= LOCK_WAIT_SECONDS * 1000ull) return HELD;
    if (!told && waited >= 1000) {
      tell(path, waiting);
      told = true;
    }
    Sleep(50);
  }
}

// Returns true when the file open on handle, whose full name is full_name
// (empty where unknown), lies on a network share.
bool on_network_share(HANDLE handle, const wchar_t* full_name) {
  if (full_name[0] == L'\\' && full_name[1] == L'\\' && full_name[2] != L'?' &&
      full_name[2] != L'.')
    return true;
  // A share's files answer with the protocol that reaches them.
  FILE_REMOTE_PROTOCOL_INFO protocol{};
  if (GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &protocol, sizeof protocol))
    return true;
  static wchar_t root[WIDE_NAME_SIZE];
  return full_name[0] != L'\0' && GetVolumePathNameW(full_name, root, WIDE_NAME_SIZE) &&
         GetDriveTypeW(root) == DRIVE_REMOTE;
}

}  // namespace

bool shown_full_name(const wchar_t* full, wchar_t* name, std::size_t size) {
  if (std::wcsncmp(full, L"\\\\?\\UNC\\", 8) == 0) return join(L"\\\\", full + 8, name, size);
  if (std::wcsncmp(full, L"\\\\?\\", 4) == 0 && begins_with_drive(full + 4))
    return join(L"", full + 4, name, size);
  return join(L"", full, name, size);
}

bool prefixed_full_name(const wchar_t* shown, wchar_t* name, std::size_t size) {
  if (begins_with_drive(shown)) return join(L"\\\\?\\", shown, name, size);
  if (shown[0] == L'\\' && shown[1] == L'\\' && shown[2] != L'?' && shown[2] != L'.' &&
      shown[2] != L'\0')
    return join(L"\\\\?\\UNC\\", shown + 2, name, size);
  return join(L"", shown, name, size);
}

void windows_file::take(HANDLE handle, file_offset size, bool locked, bool marked) {
  handle_ = handle;
  locked_ = locked;
  marked_ = marked;
  opened(size);
}

bool windows_file::unmark() {
  if (!marked_) return true;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle_, FileBasicInfo, &basic, sizeof basic)) return failed();
  const DWORD marked_attributes = basic.FileAttributes;
  basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  // Times of zero leave the file's times as they are.
  basic.CreationTime.QuadPart = 0;
  basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = 0;
  basic.ChangeTime.QuadPart = 0;
  if (!SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic))
    return refused(FAILURE_REFUSED, "marked read-only, and the mark cannot be taken off");
  // The handle taken shares writing and removal, so that this open, which
  // shares only reading as the run's journals do, can follow it.
  HANDLE writable = ReOpenFile(handle_, GENERIC_READ | GENERIC_WRITE | READ_CONTROL | DELETE,
                               FILE_SHARE_READ, FILE_FLAG_OPEN_REPARSE_POINT);
  if (writable == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    writable = ReOpenFile(handle_, GENERIC_READ | GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ,
                          FILE_FLAG_OPEN_REPARSE_POINT);
  if (writable == INVALID_HANDLE_VALUE) {
    failed();
    // The file stays as it was found, mark and all.
    basic.FileAttributes = marked_attributes;
    SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic);
    return false;
  }
  CloseHandle(handle_);
  handle_ = writable;
  marked_ = false;
  return true;
}

long windows_file::read_at(void* data, std::size_t length, file_offset offset) {
  return read_handle(handle_, data, length, offset);
}

bool windows_file::write_bytes(const void* data, std::size_t length, file_offset offset) {
  return unmark() && write_handle(handle_, data, length, offset);
}

bool windows_file::set_length(file_offset size) { return unmark() && set_end(handle_, size); }

bool windows_file::secure_overwrite(file_offset, file_offset length) {
  if (length <= 0) return true;
  // Writing over a sparse file's ranges or a compressed file's clusters
  // can need room that Windows takes no call to secure ahead.
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle_, &information)) return failed();
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED)) != 0)
    return refused(FAILURE_NO_ROOM,
                   "it is sparse or compressed, and room for writing over it cannot be taken ahead");
  return true;
}

bool windows_file::sync() { return FlushFileBuffers(handle_) || failed(); }

bool windows_file::close() {
  if (locked_) {
    OVERLAPPED whole{};
    UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
  }
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return CloseHandle(handle) || failed();
}

namespace {

// Notes why the event file at name could not be opened, which the open
// just failed for: Windows refuses to open a folder, and a file marked
// read-only, to write as it refuses a user without the right, and the
// line says which it was. Returns false.
bool open_failed(const wchar_t* name) {
  failed();
  if (last_error_code != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return refused(FAILURE_REFUSED, "Is a folder");
  if (attributes & FILE_ATTRIBUTE_READONLY) return refused(FAILURE_REFUSED, "marked read-only");
  return false;
}

// Notes why the open event file, as information tells it, is not one a
// run may write; returns false, or true where it may be.
bool writable_event_file(handle_kind kind, const BY_HANDLE_FILE_INFORMATION& information) {
  switch (kind) {
    case UNKNOWN_KIND:
      return false;
    case NOT_A_FILE:
      return refused(FAILURE_REFUSED, "not a regular file");
    case FOLDER:
      return refused(FAILURE_REFUSED, "Is a folder");
    case DISK_FILE:
      break;
  }
  // A file marked read-only is not to be written, whoever runs.
  if (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
    return refused(FAILURE_REFUSED, "marked read-only");
  return true;
}

}  // namespace

bool windows_file_system::open_locked(const char* path, locked_file& event) {
  windows_file* file = first_closed(files_);
  const wchar_t* name = to_wide(path);
  if (file == nullptr) return refused(FAILURE_OTHER, "too many files open");
  if (name == nullptr) return refused(FAILURE_REFUSED, "not a name Windows takes");
  if (names_device(name)) return refused(FAILURE_REFUSED, "a device's name: devices are never opened");
  // Read and write sharing let a waiting run open the file; the lock below
  // is what makes it wait.
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_failed(name);
  // What is not a disk file, or may not be written, is refused before the
  // wait; what the file is, the mark included, is read again once it is
  // locked, as someone may change it while the run waits.
  BY_HANDLE_FILE_INFORMATION information{};
  if (!writable_event_file(kind_of(handle, information), information)) {
    CloseHandle(handle);
    return false;
  }
  // One run at a time: wait for whoever holds the file, as long as the
  // other platforms do. Only a file system without locks lets the run go
  // on unlocked; any other refusal of the lock stops it.
  bool locked = false;
  DWORD lock_error = ERROR_SUCCESS;
  const take_result lock = wait_for_holder(path, WAITING_TEXT, [&] {
    OVERLAPPED whole{};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole)) {
      locked = true;
      return TAKEN;
    }
    lock_error = GetLastError();
    switch (lock_error) {
      case ERROR_LOCK_VIOLATION:
      case ERROR_IO_PENDING:
        return HELD;
      case ERROR_NOT_SUPPORTED:
      case ERROR_INVALID_FUNCTION:
        return TAKEN;
      default:
        return NOT_TAKEN;
    }
  });
  if (lock != TAKEN) {
    // The run tells a lock held past the wait in words of its own.
    failed_with(lock == HELD ? ERROR_LOCK_VIOLATION : lock_error);
    CloseHandle(handle);
    return false;
  }
  // Every fact about the file from here on is read under the lock.
  information = {};
  const long long size = size_of(handle);
  const bool sized = size >= 0 || failed();
  file->take(handle, sized ? size : 0, locked);
  if (!sized || !writable_event_file(kind_of(handle, information), information)) {
    file->close();
    return false;
  }
  event.file = file;
  event.links = information.nNumberOfLinks;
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
  if (units == 0 || units >= static_cast<DWORD>(WIDE_NAME_SIZE)) final_name[0] = L'\0';
  // The full name is kept, and shown, as Explorer shows it; the calls on
  // the journal's name give it the prefix back.
  static wchar_t shown[WIDE_NAME_SIZE];
  if (final_name[0] == L'\0' || !shown_full_name(final_name, shown, WIDE_NAME_SIZE) ||
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, shown, -1, event.full_name,
                          static_cast<int>(sizeof event.full_name), nullptr, nullptr) == 0)
    event.full_name[0] = '\0';
  // What a share keeps after a flush, and whom it names as owners, is the
  // server's to say: the run says where it relies on one.
  if (on_network_share(handle, event.full_name[0] != '\0' ? shown : L""))
    tell(path, NETWORK_SHARE_TEXT);
  return true;
}

disk_file* windows_file_system::create_new(const char* path, const locked_file& event) {
  windows_file* file = first_closed(files_);
  if (file == nullptr) {
    refused(FAILURE_OTHER, "too many files open");
    return nullptr;
  }
  const wchar_t* name = to_wide_full(path);
  if (name == nullptr) {
    // No file can have such a name: the rewrite goes without a journal.
    refused(FAILURE_REFUSED,
            "with the journal's suffix its full name is longer than the 32,767 UTF-16 units "
            "Windows takes");
    return nullptr;
  }
  unsigned char maker[SECURITY_MAX_SID_SIZE];
  const bool maker_known = maker_of_new_files(maker);
  static journal_security security;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (maker_known && security.make(event, maker))
    attributes.lpSecurityDescriptor = security.descriptor();
  else if (event.owner.size > 0) {
    // A file system with owners must take the list, or later runs may not
    // trust what the folder's list lets others write.
    refused(FAILURE_OTHER, "no access list could be made for the journal");
    return nullptr;
  }
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE | READ_CONTROL | DELETE,
                              FILE_SHARE_READ, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failed();
    // Wine tells a name longer than its host's names take as not found.
    if (last_error_code == ERROR_FILE_NOT_FOUND) last_failure_kind = FAILURE_REFUSED;
    // A name that is still there (a file marked for removal that someone
    // holds open is refused as if it were not) is taken, not refused.
    if (last_failure_kind == FAILURE_REFUSED) {
      const DWORD error = last_error_code;
      const DWORD found = GetFileAttributesW(name);
      const DWORD look = GetLastError();
      if (found != INVALID_FILE_ATTRIBUTES ||
          (look != ERROR_FILE_NOT_FOUND && look != ERROR_PATH_NOT_FOUND))
        last_failure_kind = FAILURE_NAME_TAKEN;
      last_error_code = error;
    }
    return nullptr;
  }
  // A journal that later runs would not trust is not kept: a user who may
  // write the event file only through its access list rewrites it without
  // one.
  if (!trusted_journal(handle, event)) {
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(handle);
    refused(FAILURE_REFUSED, "a journal made here would not be trusted");
    return nullptr;
  }
  file->take(handle, 0, false);
  return file;
}

find_result windows_file_system::open_existing(const char* path, const locked_file& event,
                                               disk_file*& found) {
  windows_file* file = first_closed(files_);
  if (file == nullptr) {
    refused(FAILURE_OTHER, "too many files open");
    return FILE_UNREADABLE;
  }
  // No file has a name longer than Windows takes.
  const wchar_t* name = to_wide_full(path);
  if (name == nullptr) return FILE_ABSENT;
  // Opened first only to judge it, sharing everything so that no one who
  // holds it keeps it from being judged, and never following a link put
  // there: a file of another's is left alone whether or not this user may
  // read it.
  HANDLE judged = CreateFileW(name, READ_CONTROL | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (judged == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return FILE_ABSENT;
      // Every journal a run makes lets the event file's readers read its
      // owner.
      case ERROR_ACCESS_DENIED:
        refused(FAILURE_OTHER, "its owner and access list cannot be read");
        return FILE_UNTRUSTED;
      default:
        failed_with(error);
        return FILE_UNREADABLE;
    }
  }
  BY_HANDLE_FILE_INFORMATION information{};
  // A folder, a device or a link is not a journal; a file with another name
  // (a hard link), or that someone else may have written (see
  // trusted_journal), is someone else's.
  find_result judgement = FILE_FOUND;
  switch (kind_of(judged, information)) {
    case UNKNOWN_KIND:
      judgement = FILE_UNREADABLE;
      break;
    case NOT_A_FILE:
    case FOLDER:
      judgement = FILE_NOT_REGULAR;
      break;
    case DISK_FILE:
      if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        judgement = FILE_NOT_REGULAR;
      } else if (information.nNumberOfLinks != 1) {
        static char links[48];
        std::snprintf(links, sizeof links, "it has %lu links",
                      static_cast<unsigned long>(information.nNumberOfLinks));
        refused(FAILURE_OTHER, links);
        judgement = FILE_UNTRUSTED;
      } else if (!trusted_journal(judged, event)) {
        refused(FAILURE_OTHER, "someone who may not write the file may have written it");
        judgement = FILE_UNTRUSTED;
      }
  }
  if (judgement != FILE_FOUND) {
    CloseHandle(judged);
    return judgement;
  }
  // The same file, opened to be read and, where this user may, written and
  // removed. One who holds it and shares no removal still lets it be
  // played back; one who shares no writing is waited for. A file marked
  // read-only is opened to be read and have its mark taken off, which
  // happens only if the run comes to write or remove it: a file the run
  // leaves alone keeps its mark. No one may write it while it is marked,
  // so that handle may share writing.
  const bool marked = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD open_error = ERROR_SUCCESS;
  const take_result taken =
      wait_for_holder(path, WAITING_OPEN_TEXT, [&] {
        if (marked) {
          handle = ReOpenFile(judged, GENERIC_READ | READ_CONTROL | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              FILE_FLAG_OPEN_REPARSE_POINT);
        } else {
          handle = ReOpenFile(judged, GENERIC_READ | GENERIC_WRITE | READ_CONTROL | DELETE,
                              FILE_SHARE_READ, FILE_FLAG_OPEN_REPARSE_POINT);
          open_error = GetLastError();
          if (handle == INVALID_HANDLE_VALUE &&
              (open_error == ERROR_ACCESS_DENIED || open_error == ERROR_SHARING_VIOLATION))
            handle = ReOpenFile(judged, GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                                FILE_SHARE_READ, FILE_FLAG_OPEN_REPARSE_POINT);
        }
        open_error = GetLastError();
        if (handle == INVALID_HANDLE_VALUE && open_error == ERROR_ACCESS_DENIED) {
          handle = ReOpenFile(judged, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                              FILE_FLAG_OPEN_REPARSE_POINT);
          open_error = GetLastError();
        }
        if (handle != INVALID_HANDLE_VALUE) return TAKEN;
        return open_error == ERROR_SHARING_VIOLATION ? HELD : NOT_TAKEN;
      });
  CloseHandle(judged);
  if (taken != TAKEN) {
    if (taken == NOT_TAKEN) failed_with(open_error);
    return taken == HELD ? FILE_IN_USE : FILE_UNREADABLE;
  }
  const long long size = size_of(handle);
  if (size < 0) {
    failed();
    CloseHandle(handle);
    return FILE_UNREADABLE;
  }
  file->take(handle, size, false, marked);
  found = file;
  return FILE_FOUND;
}

// The name goes at once where the file system removes it the POSIX way,
// whoever else holds the file. Elsewhere a removal waits for every handle
// to close, and the name stays until then: it is removed only where no
// one else holds the file, through a handle that shares it with no one;
// otherwise the file stays, for a later run to remove or reuse. A file
// marked read-only loses its mark first, as Windows removes no file that
// has it.
bool windows_file_system::remove(disk_file& file, const char* path) {
  windows_file& held = static_cast<windows_file&>(file);
  if (!held.unmark()) {
    held.close();
    return false;
  }
  // FileDispositionInfoEx, FILE_DISPOSITION_FLAG_DELETE and
  // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS, which the headers declare only
  // for newer Windows than the program asks for.
  constexpr auto DISPOSITION_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  DWORD posix_removal = 0x1 | 0x2;
  const bool gone = SetFileInformationByHandle(held.handle(), DISPOSITION_EX, &posix_removal,
                                               sizeof posix_removal);
  held.close();
  if (gone) return true;
  const wchar_t* name = to_wide_full(path);
  if (name == nullptr) return refused(FAILURE_OTHER, "not a name for a journal");
  HANDLE alone = CreateFileW(name, DELETE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (alone == INVALID_HANDLE_VALUE) return failed();
  return CloseHandle(alone) || failed();
}

bool windows_file_system::has_name(const char* path) {
  // A device's name is never looked up: that alone can open it.
  const wchar_t* name = to_wide(path);
  return name != nullptr && !names_device(name) &&
         GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

bool windows_file_system::names_event(const char* path, const locked_file& event) {
  const wchar_t* name = to_wide_full(path);
  if (name == nullptr) return false;
  HANDLE handle = CreateFileW(name, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION named;
  BY_HANDLE_FILE_INFORMATION open;
  const bool same = GetFileInformationByHandle(handle, &named) &&
                    GetFileInformationByHandle(event_handle(event), &open) &&
                    named.dwVolumeSerialNumber == open.dwVolumeSerialNumber &&
                    named.nFileIndexHigh == open.nFileIndexHigh &&
                    named.nFileIndexLow == open.nFileIndexLow;
  CloseHandle(handle);
  return same;
}

// Counts the room a quota leaves the user, as Windows tells it to them.
bool windows_file_system::room_for(const char* path, file_offset bytes) {
  const wchar_t* name = to_wide_full(path);
  if (name == nullptr) return true;
  static wchar_t folder[WIDE_NAME_SIZE];
  std::wcscpy(folder, name);
  wchar_t* last = std::wcsrchr(folder, L'\\');
  if (last == nullptr) return true;
  last[1] = L'\0';
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr) ||
      available.QuadPart >= static_cast<unsigned long long>(bytes))
    return true;
  return failed_with(ERROR_DISK_FULL);
}

const char* windows_file_system::failure_text() const {
  if (own_refusal != nullptr) return own_refusal;
  static wchar_t wide[512];
  static char text[3 * sizeof wide / sizeof wide[0]];
  DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               last_error_code, 0, wide, static_cast<DWORD>(std::size(wide)),
                               nullptr);
  // The system's texts end with a period and a line end.
  while (units > 0 && (wide[units - 1] == L'\r' || wide[units - 1] == L'\n' ||
                       wide[units - 1] == L'.' || wide[units - 1] == L' '))
    --units;
  wide[units] = L'\0';
  if (units == 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr,
                                        nullptr) == 0)
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(last_error_code));
  return text;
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
