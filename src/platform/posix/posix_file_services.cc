#include "platform/posix/posix_file_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "roller/run_driver.h"

namespace {

// Returns the count pread gives, retried when a signal cuts it short.
long long read_retrying(int fd, void* data, std::size_t length, long long offset) {
  ssize_t count;
  do {
    count = ::pread(fd, data, length, offset);
  } while (count < 0 && errno == EINTR);
  return count;
}

// Writes all length bytes at offset; returns false on failure.
bool write_fully(int fd, const void* data, std::size_t length, long long offset) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t count = ::pwrite(fd, bytes, length, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes += count;
    length -= static_cast<std::size_t>(count);
    offset += count;
  }
  return true;
}

// Syncs the folder that holds path, so that an entry made or removed in it
// reaches storage.
bool sync_folder(const char* path) {
  char folder[EVENT_PATH_SIZE] = ".";
  if (const char* slash = std::strrchr(path, '/')) {
    std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof folder) return false;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
  }
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

}  // namespace

bool posix_file_services::open(const char* path) {
  // A write past a file-size limit must fail with EFBIG, not kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
  // O_NONBLOCK keeps the open of a FIFO from waiting for a peer; O_NOCTTY
  // keeps a terminal from becoming ours. Both are refused below anyway.
  fd_ = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  // One run at a time: wait for any run that holds the file. A file system
  // without locks lets the run go on unlocked.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat status;
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = status.st_size;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  mode_ = status.st_mode;
  return true;
}

long long posix_file_services::size() { return size_; }

bool posix_file_services::identity(file_identity& id) {
  static_assert(sizeof device_ + sizeof inode_ <= FILE_IDENTITY_SIZE);
  std::memcpy(id.bytes, &device_, sizeof device_);
  std::memcpy(id.bytes + sizeof device_, &inode_, sizeof inode_);
  id.length = sizeof device_ + sizeof inode_;
  return true;
}

long long posix_file_services::read_at(void* data, std::size_t length,
                                       long long offset) {
  return read_retrying(fd_, data, length, offset);
}

bool posix_file_services::write_at(const void* data, std::size_t length,
                                   long long offset) {
  if (!write_fully(fd_, data, length, offset)) return false;
  long long end = offset + static_cast<long long>(length);
  if (end > size_) size_ = end;
  return true;
}

bool posix_file_services::reserve(long long old_size, long long new_size) {
  // posix_fallocate checks the file-size limit and the free space before
  // the file changes; where it fails part-way, the old length comes back.
  if (::posix_fallocate(fd_, old_size, new_size - old_size) == 0) {
    size_ = new_size;
    return true;
  }
  if (::ftruncate(fd_, old_size) != 0) {
    // Nothing more can be done; the run reports the failed write.
  }
  return false;
}

bool posix_file_services::truncate(long long size) {
  if (::ftruncate(fd_, size) != 0) return false;
  size_ = size;
  return true;
}

bool posix_file_services::sync() { return ::fdatasync(fd_) == 0; }

bool posix_file_services::close() {
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

journal_presence posix_file_services::journal_find(const char* path) {
  // A link at the journal's name is never followed: it is no journal.
  journal_fd_ = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (journal_fd_ < 0) {
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? JOURNAL_ABSENT
                                                                : JOURNAL_UNKNOWN;
  }
  struct stat status;
  if (::fstat(journal_fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(journal_fd_);
    journal_fd_ = -1;
    return JOURNAL_ABSENT;
  }
  return JOURNAL_PRESENT;
}

bool posix_file_services::journal_create(const char* path) {
  // The journal holds the file's content: no one who cannot read the file
  // may read it.
  journal_fd_ = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       mode_ & 0666);
  journal_path_ = path;
  return journal_fd_ >= 0;
}

long long posix_file_services::journal_read(void* data, std::size_t length,
                                            long long offset) {
  return read_retrying(journal_fd_, data, length, offset);
}

bool posix_file_services::journal_write(const void* data, std::size_t length,
                                        long long offset) {
  return write_fully(journal_fd_, data, length, offset);
}

bool posix_file_services::journal_sync() {
  return ::fdatasync(journal_fd_) == 0 && sync_folder(journal_path_);
}

bool posix_file_services::journal_close() {
  int fd = journal_fd_;
  journal_fd_ = -1;
  return ::close(fd) == 0;
}

bool posix_file_services::journal_remove(const char* path) {
  return ::unlink(path) == 0 && sync_folder(path);
}
