#include "platform/posix/posix_file_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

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
    if (count <= 0) return false;
    bytes += count;
    length -= static_cast<std::size_t>(count);
    offset += count;
  }
  return true;
}

bool posix_file::set_length(file_offset size) { return ::ftruncate(fd_, size) == 0; }

bool posix_file::secure_room(file_offset old_size, file_offset new_size) {
  // posix_fallocate checks the file-size limit and the free space before
  // the file changes.
  return ::posix_fallocate(fd_, old_size, new_size - old_size) == 0;
}

bool posix_file::sync() { return ::fdatasync(fd_) == 0; }

bool posix_file::close() {
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

namespace {

// Returns the owner event's open_locked told.
uid_t owner_of(const locked_file& event) {
  uid_t owner = 0;
  std::memcpy(&owner, event.owner.id, sizeof owner);
  return owner;
}

}  // namespace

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
  std::size_t length = std::strlen(path);
  event.full_name[0] = '\0';
  if (length < sizeof event.full_name) std::memcpy(event.full_name, path, length + 1);
  static_assert(sizeof status.st_uid <= OWNER_ID_SIZE, "an owner fits");
  std::memcpy(event.owner.id, &status.st_uid, sizeof status.st_uid);
  event.owner.size = sizeof status.st_uid;
  event.permissions = status.st_mode & 07777;
  file->take(fd, status.st_size);
  event.file = file;
  return true;
}

disk_file* posix_file_system::create_new(const char* path, const locked_file& event) {
  posix_file* file = first_closed(files_);
  if (file == nullptr) return nullptr;
  // The new file may hold the event file's content: no one who cannot
  // read that file may read it, and only its maker may write it.
  int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>((event.permissions & 0444) | 0200));
  if (fd < 0) return nullptr;
  file->take(fd, 0);
  return file;
}

find_result posix_file_system::open_existing(const char* path, const locked_file& event,
                                             disk_file*& found) {
  posix_file* file = first_closed(files_);
  if (file == nullptr) return FILE_UNREADABLE;
  // A link at the name is never followed: it is not the file looked for.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path, O_RDWR | flags);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
    fd = ::open(path, O_RDONLY | flags);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? FILE_ABSENT
                                                                : FILE_UNREADABLE;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return FILE_ABSENT;
  }
  // Only a file that no one else can have written may change the event
  // file: its owner runs or owns the event file, no group or other may
  // write it, and no other name leads to it.
  if ((status.st_uid != ::geteuid() && status.st_uid != owner_of(event)) ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 || status.st_nlink != 1) {
    ::close(fd);
    return FILE_UNTRUSTED;
  }
  file->take(fd, status.st_size);
  found = file;
  return FILE_FOUND;
}

bool posix_file_system::remove(const char* path) {
  return ::unlink(path) == 0 && sync_folder(path);
}

bool posix_file_system::sync_folder(const char* path) {
  char folder[PATH_MAX] = ".";
  if (const char* slash = std::strrchr(path, '/')) {
    std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof folder) return false;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
  }
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot sync a folder and say so; their entries are
  // as safe as they make them.
  bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
  return ::close(fd) == 0 && synced;
}

bool posix_file_system::same_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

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
