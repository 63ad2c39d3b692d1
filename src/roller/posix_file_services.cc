#include "roller/posix_file_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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
  return true;
}

long long posix_file_services::size() { return size_; }

long long posix_file_services::read_at(void* data, std::size_t length,
                                       long long offset) {
  ssize_t count;
  do {
    count = ::pread(fd_, data, length, offset);
  } while (count < 0 && errno == EINTR);
  return count;
}

bool posix_file_services::write_at(const void* data, std::size_t length,
                                   long long offset) {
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

bool posix_file_services::reserve(long long old_size, long long new_size) {
  // posix_fallocate checks the file-size limit and the free space before
  // the file changes; where it fails part-way, the old length comes back.
  if (::posix_fallocate(fd_, old_size, new_size - old_size) == 0) return true;
  if (::ftruncate(fd_, old_size) != 0) {
    // Nothing more can be done; the run reports the failed write.
  }
  return false;
}

bool posix_file_services::truncate(long long size) {
  return ::ftruncate(fd_, size) == 0;
}

bool posix_file_services::sync() { return ::fdatasync(fd_) == 0; }

bool posix_file_services::close() {
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}
