#include "platform/posix/posix_file_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

// The extended attribute that holds a file's access list beyond its mode.
constexpr char ACCESS_LIST[] = "system.posix_acl_access";

// What the last failed call failed for.
failure_kind last_failure_kind = FAILURE_OTHER;

// Notes what a call that failed with error failed for; returns false.
bool failed(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      last_failure_kind = FAILURE_NO_ROOM;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case ENAMETOOLONG:
      last_failure_kind = FAILURE_REFUSED;
      break;
    default:
      last_failure_kind = FAILURE_OTHER;
  }
  return false;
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

// Returns true when a journal with status, and an access list beyond its
// mode where listed is true, can have been written only by someone who
// could also have written event: its owner is event's or the superuser,
// or everyone may write event; no other name leads to it; and it lets no
// class of users write that may not write event. Whoever runs, the
// answer is the same.
bool trusted(const struct stat& status, bool listed, const locked_file& event) {
  const mode_t writers = static_cast<mode_t>(event.permissions) & 0222;
  const bool owned = status.st_uid == id_of<uid_t>(event.owner) || status.st_uid == 0 ||
                     (writers & S_IWOTH) != 0;
  const bool group_kept =
      (status.st_mode & S_IWGRP) == 0 || status.st_gid == id_of<gid_t>(event.group);
  return owned && status.st_nlink == 1 && (status.st_mode & 0222 & ~writers) == 0 &&
         group_kept && !listed;
}

// Tells whether the file at path, or open on fd when path is nullptr, has
// an access list beyond its mode; returns false where that cannot be told.
bool access_list(const char* path, int fd, bool& listed) {
  ssize_t size = path != nullptr ? ::lgetxattr(path, ACCESS_LIST, nullptr, 0)
                                 : ::fgetxattr(fd, ACCESS_LIST, nullptr, 0);
  listed = size > 0;
  return size >= 0 || errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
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
// later run trusts it; returns false where it would still not be trusted.
bool make_trusted(int fd, const locked_file& event) {
  mode_t mode = static_cast<mode_t>(event.permissions) & 0777;
  const uid_t owner = ::geteuid() == 0 ? id_of<uid_t>(event.owner) : static_cast<uid_t>(-1);
  // A group this user is not in cannot be given: the journal then lets
  // no group in.
  if (::fchown(fd, owner, id_of<gid_t>(event.group)) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), id_of<gid_t>(event.group)) != 0)
    mode &= ~static_cast<mode_t>(0070);
  ::fchmod(fd, mode);
  if (::fremovexattr(fd, ACCESS_LIST) != 0 && errno != ENODATA && errno != ENOTSUP &&
      errno != EOPNOTSUPP)
    return false;
  struct stat made;
  bool listed = false;
  return ::fstat(fd, &made) == 0 && access_list(nullptr, fd, listed) &&
         trusted(made, listed, event);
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
  return count;
}

bool posix_file::write_bytes(const void* data, std::size_t length, file_offset offset) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t count = ::pwrite(fd_, bytes, length, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failed(errno);
    if (count == 0) return failed(ENOSPC);
    bytes += count;
    length -= static_cast<std::size_t>(count);
    offset += count;
  }
  return true;
}

bool posix_file::set_length(file_offset size) {
  return ::ftruncate(fd_, size) == 0 || failed(errno);
}

bool posix_file::secure_room(file_offset old_size, file_offset new_size) {
  // posix_fallocate checks the file-size limit and the free space before
  // the file changes.
  int error = ::posix_fallocate(fd_, old_size, new_size - old_size);
  return error == 0 || failed(error);
}

bool posix_file::sync() { return ::fdatasync(fd_) == 0 || failed(errno); }

bool posix_file::close() {
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0 || failed(errno);
}

bool posix_file_system::open_locked(const char* path, locked_file& event) {
  posix_file* file = first_closed(files_);
  if (file == nullptr) return false;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a peer; O_NOCTTY
  // keeps a terminal from becoming ours. Both are refused below anyway.
  int fd = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // One run at a time: wait for any run that holds the file. A file system
  // without locks lets the run go on unlocked.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return false;
  }
  // The name every spelling of the file, and every link to it, shares.
  tell_full_name(fd, path, status, event.full_name);
  set_id(event.owner, status.st_uid);
  set_id(event.group, status.st_gid);
  event.permissions = status.st_mode & 07777;
  file->take(fd, status.st_size);
  event.file = file;
  return true;
}

disk_file* posix_file_system::create_new(const char* path, const locked_file& event) {
  posix_file* file = first_closed(files_);
  if (file == nullptr) return nullptr;
  // Only the file's owner, the superuser, or anyone where everyone may
  // write the file, makes a journal that every later run trusts.
  const uid_t user = ::geteuid();
  if (user != 0 && user != id_of<uid_t>(event.owner) && (event.permissions & S_IWOTH) == 0) {
    failed(EACCES);
    return nullptr;
  }
  // Another run that looks for its journal between the create and the
  // lock may take the new, empty file for one cut short and remove it:
  // the lock is only ours once the name still leads to the file.
  for (int tries = 0; tries < 3; ++tries) {
    // O_EXCL fails on anything at the name, a link to nowhere included, so
    // a link there is never followed.
    int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      failed(errno);
      return nullptr;
    }
    struct stat made, named;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      continue;
    }
    if (::fstat(fd, &made) != 0 || ::lstat(path, &named) != 0 || !same_file(made, named)) {
      ::close(fd);
      continue;
    }
    if (!make_trusted(fd, event)) {
      ::unlink(path);
      ::close(fd);
      failed(EACCES);
      return nullptr;
    }
    file->take(fd, 0);
    return file;
  }
  failed(EEXIST);
  return nullptr;
}

find_result posix_file_system::open_existing(const char* path, const locked_file& event,
                                             disk_file*& found) {
  posix_file* file = first_closed(files_);
  if (file == nullptr) return FILE_UNREADABLE;
  // Look first, without following a link: what is not a regular file, or
  // is one that someone else may have written, is left alone, whether or
  // not this user may open it.
  struct stat looked;
  if (::lstat(path, &looked) != 0) return errno == ENOENT ? FILE_ABSENT : FILE_UNREADABLE;
  if (!S_ISREG(looked.st_mode)) return FILE_UNTRUSTED;
  bool listed = false;
  if (!access_list(path, -1, listed)) return FILE_UNREADABLE;
  if (!trusted(looked, listed, event)) return FILE_UNTRUSTED;
  // A link at the name is never followed: it is not the file looked at.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path, O_RDWR | flags);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
    fd = ::open(path, O_RDONLY | flags);
  if (fd < 0) return errno == ENOENT ? FILE_ABSENT : FILE_UNREADABLE;
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !same_file(looked, opened)) {
    ::close(fd);
    return FILE_UNREADABLE;
  }
  // The journal of a run still going, on a file whose journal name is
  // the same as this one's, is that run's.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return FILE_IN_USE;
  }
  file->take(fd, opened.st_size);
  found = file;
  return FILE_FOUND;
}

// Unlinked while still locked: a run that finds the name meanwhile finds it
// in use and leaves it alone.
bool posix_file_system::remove(disk_file& file, const char* path) {
  const bool removed = ::unlink(path) == 0 || failed(errno);
  file.close();
  return removed;
}

bool posix_file_system::sync_folder(const char* path) {
  char folder[PATH_MAX] = ".";
  if (const char* slash = std::strrchr(path, '/')) {
    std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof folder) return failed(ENAMETOOLONG);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
  }
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  // Some file systems cannot sync a folder and say so; their entries are
  // as safe as they make them.
  bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
  if (!synced) failed(errno);
  return ::close(fd) == 0 && synced;
}

failure_kind posix_file_system::last_failure() const { return last_failure_kind; }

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
