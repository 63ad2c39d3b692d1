#include "platform/posix/posix_file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/platform_support.h"
#include "platform/posix/posix_rules.h"
#include "roller/diagnostic.h"
#include "roller/journal_layout.h"

namespace {

// The kind a file system through FUSE tells in statfs.
constexpr long FUSE_SUPER_MAGIC = 0x65735546;

// The kinds that ext2, ext3 and ext4, and tmpfs, tell in statfs.
constexpr long EXT_SUPER_MAGIC = 0xEF53;
constexpr long TMPFS_MAGIC = 0x01021994;

// A write of this many bytes or more starts its own writeback at once.
constexpr std::size_t WRITEBACK_STEP = 1024 * 1024;

// The extended attribute that holds a file's access list beyond its mode.
constexpr char ACCESS_LIST[] = "system.posix_acl_access";

// What the last failed call failed for, and its error, or a text of the
// services' own where the error alone would mislead.
failure_kind last_failure_kind = FAILURE_OTHER;
int last_error = 0;
const char* last_text = nullptr;

// Notes what a call that failed with error failed for; returns false.
bool failed(int error, const char* text = nullptr) {
  last_failure_kind = failure_of(error);
  last_error = error;
  last_text = text;
  return false;
}

// Notes a failure of kind, told in text; returns false.
bool failed_as(failure_kind kind, const char* text) {
  last_failure_kind = kind;
  last_error = 0;
  last_text = text;
  return false;
}

// Notes a failure of kind that a call met with error; returns false.
bool failed_for(failure_kind kind, int error) {
  last_failure_kind = kind;
  last_error = error;
  last_text = nullptr;
  return false;
}

// Returns true where the file open on fd lies on a file system known to
// write over a file's bytes where they lie (ext2 to ext4, tmpfs): there
// only a hole needs new room. Room taken ahead and never written may be
// told as a hole, and is then taken again, which changes nothing.
bool overwrites_in_place(int fd) {
  struct statfs volume;
  return ::fstatfs(fd, &volume) == 0 &&
         (volume.f_type == EXT_SUPER_MAGIC || volume.f_type == TMPFS_MAGIC);
}

// Returns true when the length bytes at offset of the file open on fd are
// known to hold no hole.
bool without_holes(int fd, off_t offset, off_t length) {
  const off_t hole = ::lseek(fd, offset, SEEK_HOLE);
  return hole >= 0 && hole >= offset + length;
}

// Returns true when a and b tell of one file.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Returns the id that event's owner or group holds.
template <class id_type>
id_type id_of(const file_owner& owner) {
  id_type id = 0;
  std::memcpy(&id, owner.id, sizeof id);
  return id;
}

template <class id_type>
void set_id(file_owner& owner, id_type id) {
  static_assert(sizeof id <= OWNER_ID_SIZE, "an id fits");
  std::memcpy(owner.id, &id, sizeof id);
  owner.size = sizeof id;
}

// The kernel hands out no extended attribute longer than this
// (XATTR_SIZE_MAX), so a buffer of it holds any access list.
constexpr std::size_t LONGEST_ACCESS_LIST = 65536;

// Reads the access list of the file at path, or open on fd when path is
// nullptr, into list, of size bytes, or, where size is 0, asks only for
// its length; returns its bytes, 0 where it has none beyond its mode, or
// -1, with errno, where that cannot be told.
ssize_t read_access_list(const char* path, int fd, unsigned char* list, std::size_t size) {
  ssize_t got = path != nullptr ? ::lgetxattr(path, ACCESS_LIST, list, size)
                                : ::fgetxattr(fd, ACCESS_LIST, list, size);
  if (got >= 0) return got;
  return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : -1;
}

// Returns true when status, with an access list where listed is true,
// is trusted as a journal of event.
bool trusted(const struct stat& status, bool listed, const locked_file& event,
             unsigned long permissions) {
  const file_status journal{status.st_uid, status.st_gid, status.st_mode & 07777u,
                            static_cast<unsigned long>(status.st_nlink), listed};
  return trusted_journal(journal, id_of<uid_t>(event.owner), id_of<gid_t>(event.group),
                         permissions);
}

// Returns why status, with an access list where listed is true, is not
// trusted as a journal of event: the first of the rule's reasons it fails.
const char* untrusted_reason(const struct stat& status, bool listed, const locked_file& event) {
  static char words[48];
  if (status.st_nlink > 1) {
    std::snprintf(words, sizeof words, "it has %lu links",
                  static_cast<unsigned long>(status.st_nlink));
    return words;
  }
  if (listed) return "it has an access list";
  if (status.st_uid != 0 && status.st_uid != id_of<uid_t>(event.owner))
    return "another user owns it";
  return "users who may not write the file may write it";
}

// Writes into full_name the full name of the file open on fd, opened as
// path and found as opened: the kernel's name for the descriptor (Linux),
// else the real path of path where it leads to the same file. Empty where
// neither tells.
void tell_full_name(int fd, const char* path, const struct stat& opened,
                    char (&full_name)[FULL_NAME_SIZE]) {
  struct stat named;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = ::readlink(link, full_name, sizeof full_name - 1);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof full_name - 1 &&
      full_name[0] == '/') {
    full_name[length] = '\0';
    if (::stat(full_name, &named) == 0 && same_file(named, opened)) return;
  }
  static char real[PATH_MAX];
  full_name[0] = '\0';
  if (::realpath(path, real) == nullptr || ::stat(real, &named) != 0 || !same_file(named, opened))
    return;
  std::size_t size = std::strlen(real);
  if (size < sizeof full_name) std::memcpy(full_name, real, size + 1);
}

// Gives the new journal open on fd, made by the user running, event's
// permission bits and group, and to event's owner where the superuser made
// it, and drops any access list it took from its folder, so that every
// later run trusts it; returns false, with the failure noted, where it
// would still not be trusted.
bool make_trusted(int fd, const locked_file& event, unsigned long permissions) {
  mode_t mode = static_cast<mode_t>(permissions) & 0777;
  const uid_t owner = ::geteuid() == 0 ? id_of<uid_t>(event.owner) : static_cast<uid_t>(-1);
  // A group this user is not in cannot be given: the journal then lets
  // no group in.
  if (::fchown(fd, owner, id_of<gid_t>(event.group)) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), id_of<gid_t>(event.group)) != 0)
    mode &= ~static_cast<mode_t>(0070);
  if (::fremovexattr(fd, ACCESS_LIST) != 0 && errno != ENODATA && errno != ENOTSUP &&
      errno != EOPNOTSUPP)
    return failed(errno == EPERM || errno == EACCES ? EIO : errno);
  if (::fchmod(fd, mode) != 0 && errno != EPERM) return failed(errno);
  struct stat made;
  unsigned char list[8];
  if (::fstat(fd, &made) != 0) return failed(errno == EPERM || errno == EACCES ? EIO : errno);
  const ssize_t listed = read_access_list(nullptr, fd, list, 0);
  if (listed < 0) return failed(errno == EPERM || errno == EACCES ? EIO : errno);
  return (listed == 0 && trusted(made, false, event, permissions)) ||
         failed_as(FAILURE_REFUSED, "its journal could not be given the file's own rights");
}

// Waits a twentieth of a second.
void pause_briefly() {
  timespec step{0, 50 * 1000 * 1000};
  while (::nanosleep(&step, &step) != 0 && errno == EINTR) {
  }
}

// Takes the exclusive lock on fd, open on path, waiting for a program
// that holds it: it tells so after about a second and gives up after
// LOCK_WAIT_SECONDS. A file system without locks lets the run go on
// unlocked. Returns false on failure.
bool lock_waiting(int fd, const char* path) {
  constexpr int STEPS_PER_SECOND = 20;
  for (int step = 0;; ++step) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EINVAL) return true;
    if (errno != EWOULDBLOCK) return failed(errno);
    if (step == STEPS_PER_SECOND) tell(path, WAITING_TEXT);
    // The run tells a busy file in its own words.
    if (step == LOCK_WAIT_SECONDS * STEPS_PER_SECOND) return failed_for(FAILURE_BUSY, EWOULDBLOCK);
    pause_briefly();
  }
}

// Writes into folder, of size bytes, the folder that holds path; false
// where it does not fit.
bool folder_of(const char* path, char* folder, std::size_t size) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::snprintf(folder, size, ".");
    return true;
  }
  const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
  if (length >= size) return false;
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  return true;
}

// Reads the folder of path for path's last part: sets exact where an
// entry is spelled as it is, and writes into other, of size bytes, the
// first entry that differs from it only in case. Returns true where such
// an entry was found.
bool look_in_folder(const char* path, bool& exact, char* other, std::size_t size) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  static char folder[PATH_MAX];
  if (!folder_of(path, folder, sizeof folder)) return false;
  DIR* entries = ::opendir(folder);
  if (entries == nullptr) return false;
  bool seen = false;
  while (const dirent* entry = ::readdir(entries)) {
    if (std::strcmp(entry->d_name, name) == 0) {
      exact = true;
    } else if (!seen && ::strcasecmp(entry->d_name, name) == 0 &&
               std::strlen(entry->d_name) < size) {
      std::strcpy(other, entry->d_name);
      seen = true;
    }
  }
  ::closedir(entries);
  return seen;
}

// On a file system through FUSE that ignores case, exfat-fuse among them,
// each spelling of a name may be a file of its own to the kernel, with a
// lock of its own: runs through two spellings would not take turns. There
// the name is opened as its folder spells it. Writes that spelling, with
// path's folder, into spelled and returns true where the folder holds no
// entry spelled as path but one that differs from it only in case.
bool folder_spelling(const char* path, char (&spelled)[PATH_MAX]) {
  const char* slash = std::strrchr(path, '/');
  const std::size_t kept = slash != nullptr ? static_cast<std::size_t>(slash + 1 - path) : 0;
  bool exact = false;
  if (kept >= sizeof spelled ||
      !look_in_folder(path, exact, spelled + kept, sizeof spelled - kept) || exact)
    return false;
  std::memcpy(spelled, path, kept);
  return true;
}

// Opens path for the event file: read-write, never waiting for a FIFO's
// peer (O_NONBLOCK) nor taking a terminal for ours (O_NOCTTY), both of
// which are refused later anyway. On FUSE, as its folder spells it; then
// path is set to that spelling. Returns the descriptor, or -1 with errno.
int open_event(const char*& path) {
  constexpr int FLAGS = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path, FLAGS);
  struct statfs volume;
  static char spelled[PATH_MAX];
  if (fd < 0 || ::fstatfs(fd, &volume) != 0 || volume.f_type != FUSE_SUPER_MAGIC ||
      !folder_spelling(path, spelled))
    return fd;
  const int as_spelled = ::open(spelled, FLAGS);
  if (as_spelled < 0) return fd;
  ::close(fd);
  path = spelled;
  return as_spelled;
}

}  // namespace

void posix_file::take(int fd, file_offset size) {
  fd_ = fd;
  opened(size);
}

long posix_file::read_at(void* data, std::size_t length, file_offset offset) {
  ssize_t count;
  do {
    count = ::pread(fd_, data, length, offset);
  } while (count < 0 && errno == EINTR);
  if (count < 0) failed(errno);
  return count;
}

bool posix_file::write_bytes(const void* data, std::size_t length, file_offset offset) {
  const char* bytes = static_cast<const char*>(data);
  const std::size_t written = length;
  while (length > 0) {
    ssize_t count = ::pwrite(fd_, bytes, length, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failed(errno);
    if (count == 0) return failed(ENOSPC);
    bytes += count;
    length -= static_cast<std::size_t>(count);
    offset += count;
  }
  // A copy's step goes to the disk while the next is read, rather than
  // every step at the sync. The hint orders nothing: the sync still
  // decides what is on storage before the run goes on. An error the hint
  // meets is one the sync would meet, and is told here; a system or file
  // that takes no hint says so with EINVAL, ENOSYS, ESPIPE or EOPNOTSUPP,
  // and a hint cut short by a signal is only a hint not given.
  if (written >= WRITEBACK_STEP &&
      ::sync_file_range(fd_, offset - static_cast<off_t>(written), static_cast<off_t>(written),
                        SYNC_FILE_RANGE_WRITE) != 0 &&
      errno != EINVAL && errno != ENOSYS && errno != ESPIPE && errno != EOPNOTSUPP &&
      errno != EINTR)
    return failed(errno);
  return true;
}

bool posix_file::set_length(file_offset size) {
  return ::ftruncate(fd_, size) == 0 || failed(errno);
}

bool posix_file::secure_room(file_offset old_size, file_offset new_size) {
  // fallocate checks the file-size limit and the free space before the
  // file changes.
  int error;
  do {
    error = ::fallocate(fd_, 0, old_size, new_size - old_size) == 0 ? 0 : errno;
  } while (error == EINTR);
  if (error == 0) return true;
  // Where room cannot be taken ahead (FUSE), zeros written in order take
  // it, each failure told as the write's own.
  if (error == EOPNOTSUPP || error == ENOTSUP) return disk_file::secure_room(old_size, new_size);
  return failed(error);
}

bool posix_file::secure_overwrite(file_offset offset, file_offset length) {
  if (length <= 0) return true;
  // Where the bytes are overwritten in place and none is a hole, the
  // overwrite needs no room: allocating would only walk the range (on
  // tmpfs, every page of it).
  if (overwrites_in_place(fd_) && without_holes(fd_, offset, length)) return true;
  // Allocating the range takes room for its holes, and for blocks that a
  // copy shares, before any byte is written over.
  int error;
  do {
    error = ::fallocate(fd_, 0, offset, length) == 0 ? 0 : errno;
  } while (error == EINTR);
  if (error == 0) return true;
  if (error != EOPNOTSUPP && error != ENOTSUP) return failed(error);
  // Where room cannot be taken ahead, a file without holes needs none.
  const off_t hole = ::lseek(fd_, offset, SEEK_HOLE);
  if (hole < 0 || hole >= offset + length) return true;
  return failed_as(FAILURE_NO_ROOM, "it has holes that may find no room, and this file system "
                                    "cannot take room ahead");
}

bool posix_file::sync() { return ::fdatasync(fd_) == 0 || failed(errno); }

bool posix_file::close() {
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0 || failed(errno);
}

bool posix_file_system::open_locked(const char* path, locked_file& event) {
  posix_file* file = first_closed(files_);
  if (file == nullptr) return failed(EMFILE);
  const char* told = path;
  int fd = open_event(path);
  if (fd < 0) return failed(errno);
  // What is not a regular file is refused before its lock is waited for.
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return failed_as(FAILURE_OTHER, "not a regular file");
  }
  // One run at a time: wait for any run that holds the file.
  if (!lock_waiting(fd, told)) {
    ::close(fd);
    return false;
  }
  // Every fact about the file is read once the lock is held: the run it
  // waited for may have changed its size, and anyone its owner or mode.
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  // The name every spelling of the file shares.
  tell_full_name(fd, path, status, event.full_name);
  set_id(event.owner, status.st_uid);
  set_id(event.group, status.st_gid);
  event.permissions = status.st_mode & 07777;
  event.links = static_cast<unsigned long>(status.st_nlink);
  event_status_ = status;
  event_fd_ = fd;
  event_rights_ = -1;
  file->take(fd, status.st_size);
  event.file = file;
  return true;
}

disk_file* posix_file_system::create_new(const char* path, const locked_file& event) {
  posix_file* file = first_closed(files_);
  if (file == nullptr) {
    failed(EMFILE);
    return nullptr;
  }
  // Only the file's owner, the superuser, or anyone where everyone may
  // write the file, makes a journal that every later run trusts.
  const uid_t user = ::geteuid();
  if (user != 0 && user != id_of<uid_t>(event.owner) && (event.permissions & S_IWOTH) == 0) {
    failed_as(FAILURE_REFUSED, "only its owner's runs make a journal that later runs trust");
    return nullptr;
  }
  // Without the file's rights, no journal could be given them.
  unsigned long rights = 0;
  if (!event_rights(rights)) return nullptr;
  // O_EXCL fails on anything at the name, a link to nowhere included, so
  // a link there is never followed.
  int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    failed(errno);
    return nullptr;
  }
  if (!make_trusted(fd, event, rights)) {
    ::unlink(path);
    ::close(fd);
    return nullptr;
  }
  file->take(fd, 0);
  return file;
}

find_result posix_file_system::open_existing(const char* path, const locked_file& event,
                                             disk_file*& found) {
  posix_file* file = first_closed(files_);
  if (file == nullptr) return failed(EMFILE), FILE_UNREADABLE;
  // Look first, without following a link: what is not a regular file, or
  // is one that someone else may have written, is left alone, whether or
  // not this user may open it.
  struct stat looked;
  if (::lstat(path, &looked) != 0) {
    // A name too long for the folder is one nothing can have: the journal
    // has no name that fits, which the run tells when it needs one.
    if (errno == ENOENT || errno == ENAMETOOLONG) return FILE_ABSENT;
    return failed(errno), FILE_UNREADABLE;
  }
  if (!S_ISREG(looked.st_mode)) return FILE_NOT_REGULAR;
  unsigned char list[8];
  const ssize_t listed = read_access_list(path, -1, list, 0);
  if (listed < 0) return failed(errno), FILE_UNREADABLE;
  // Without the file's rights, who may have written the journal is not
  // known.
  unsigned long rights = 0;
  if (!event_rights(rights)) return FILE_UNREADABLE;
  if (!trusted(looked, listed > 0, event, rights)) {
    failed_as(FAILURE_OTHER, untrusted_reason(looked, listed > 0, event));
    return FILE_UNTRUSTED;
  }
  // A link at the name is never followed: it is not the file looked at.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path, O_RDWR | flags);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
    fd = ::open(path, O_RDONLY | flags);
  if (fd < 0) return errno == ENOENT ? FILE_ABSENT : (failed(errno), FILE_UNREADABLE);
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error), FILE_UNREADABLE;
  }
  if (!same_file(looked, opened)) {
    ::close(fd);
    failed_as(FAILURE_OTHER, "it changed while it was looked at");
    return FILE_UNREADABLE;
  }
  file->take(fd, opened.st_size);
  found = file;
  return FILE_FOUND;
}

bool posix_file_system::event_rights(unsigned long& rights_found) {
  if (event_rights_ >= 0) {
    rights_found = static_cast<unsigned long>(event_rights_);
    return true;
  }
  // Where an access list gives other users and groups rights of their
  // own beyond the mode, the mode's group bits are the list's mask: the
  // file's own group has its group entry's.
  unsigned long permissions = static_cast<unsigned long>(event_status_.st_mode) & 07777;
  static unsigned char list[LONGEST_ACCESS_LIST];
  const ssize_t listed = read_access_list(nullptr, event_fd_, list, sizeof list);
  unsigned rights = 0;
  // An error here is no refusal of a journal: whatever it was, the run
  // stops.
  if (listed < 0) return failed_for(FAILURE_OTHER, errno);
  if (listed > 0) {
    if (!owning_group_rights(list, static_cast<std::size_t>(listed), rights)) rights = 0;
    permissions = (permissions & ~0070ul) | rights << 3;
  }
  event_rights_ = static_cast<long>(permissions);
  rights_found = permissions;
  return true;
}

bool posix_file_system::names_event(const char* path, const locked_file& event) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  const char* own = std::strrchr(event.full_name, '/');
  const bool case_only = ::strcasecmp(name, own != nullptr ? own + 1 : event.full_name) == 0;
  // A file system through FUSE may number one file anew for each spelling
  // of its name, and looking the other spelling up leaves its size cached
  // stale once the rewrite changes it: there, a name that differs only in
  // case, found at this file's journal's name, is this file's.
  struct statfs volume;
  if (::fstatfs(event_fd_, &volume) == 0 && volume.f_type == FUSE_SUPER_MAGIC) return case_only;
  struct stat named;
  return ::stat(path, &named) == 0 && same_file(named, event_status_);
}

bool posix_file_system::other_case(const char* path, char* found, std::size_t size) {
  if (last_error != ENOENT) return false;
  bool exact = false;
  return look_in_folder(path, exact, found, size);
}

bool posix_file_system::has_name(const char* path) {
  struct stat looked;
  return ::lstat(path, &looked) == 0;
}

bool posix_file_system::remove(disk_file& file, const char* path) {
  if (::unlink(path) == 0) {
    file.close();
    return true;
  }
  const int error = errno;
  // A folder that keeps its names (sticky, append-only) may still let the
  // file be cut: what stays is the header alone, not the saved bytes.
  if (file.size() > static_cast<file_offset>(JOURNAL_HEADER_SIZE))
    file.truncate(static_cast<file_offset>(JOURNAL_HEADER_SIZE));
  file.close();
  return failed(error);
}

bool posix_file_system::sync_folder(const char* path) {
  char folder[PATH_MAX];
  if (!folder_of(path, folder, sizeof folder)) return failed(ENAMETOOLONG);
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder this user may write and search but not read (a drop folder)
  // cannot be opened: a sync of the whole file system, which holds the
  // event file beside the journal, carries its entries all the same.
  if (fd < 0 && errno == EACCES && event_fd_ >= 0)
    return ::syncfs(event_fd_) == 0 || failed(errno);
  if (fd < 0) return failed(errno);
  // Some file systems cannot sync a folder and say so; their entries are
  // as safe as they make them.
  const bool synced =
      ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
  if (!synced) failed(errno);
  if (::close(fd) != 0) return synced && failed(errno);
  return synced;
}

failure_kind posix_file_system::last_failure() const { return last_failure_kind; }

const char* posix_file_system::failure_text() const {
  return last_text != nullptr ? last_text : std::strerror(last_error);
}

file_offset posix_file_system::size_limit() const {
  rlimit limit{};
  constexpr file_offset largest = std::numeric_limits<file_offset>::max();
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(largest))
    return largest;
  return static_cast<file_offset>(limit.rlim_cur);
}

void posix_file_system::fill_random(unsigned char* bytes, std::size_t length) {
  ssize_t got = ::getrandom(bytes, length, GRND_NONBLOCK);
  if (got == static_cast<ssize_t>(length)) return;
  // Without the random source, the clock and the process tell runs apart.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  spread_seed(static_cast<unsigned long long>(now.tv_sec) * 1000000007ull ^
                  static_cast<unsigned long long>(now.tv_nsec) << 20 ^
                  static_cast<unsigned long long>(::getpid()),
              bytes, length);
}
