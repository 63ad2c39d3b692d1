#include "platform/dos/dos_file_services.h"

#include <cstring>

#include "platform/dos/dos_calls.h"
#include "roller/file_copy.h"

namespace {

// Error codes of int 21h.
constexpr std::uint16_t DOS_FILE_NOT_FOUND = 2;
constexpr std::uint16_t DOS_PATH_NOT_FOUND = 3;

// Access modes of function 3Dh: read, or read and write, the latter
// asking for the file alone (deny read and write to others).
constexpr std::uint16_t OPEN_READ = 0x00;
constexpr std::uint16_t OPEN_READ_WRITE = 0x02;
constexpr std::uint16_t DENY_ALL = 0x10;

// The most bytes one read or write moves.
constexpr std::size_t CALL_LIMIT = 0x8000;

// Opens path with mode; returns the handle, or 0 with the error in error.
std::uint16_t open_file(const char* path, std::uint16_t mode, std::uint16_t& error) {
  dos_registers r{static_cast<std::uint16_t>(0x3D00 | mode), 0, 0, offset_of(path), 0, 0};
  if (dos_call(r)) return r.ax;
  error = r.ax;
  return 0;
}

bool close_file(std::uint16_t handle) {
  dos_registers r{0x3E00, handle, 0, 0, 0, 0};
  return dos_call(r);
}

// Returns true when handle is a character device (CON, NUL, AUX, ...).
bool is_device(std::uint16_t handle) {
  dos_registers r{0x4400, handle, 0, 0, 0, 0};
  return !dos_call(r) || (r.dx & 0x80) != 0;
}

// Moves handle's position to offset from the start (how 0) or the end
// (how 2); returns the new position, or -1.
long long seek(std::uint16_t handle, long long offset, std::uint16_t how) {
  std::uint32_t place = static_cast<std::uint32_t>(offset);
  dos_registers r{static_cast<std::uint16_t>(0x4200 | how), handle,
                  static_cast<std::uint16_t>(place >> 16), static_cast<std::uint16_t>(place), 0, 0};
  if (!dos_call(r)) return -1;
  return static_cast<long long>(static_cast<std::uint32_t>(r.dx) << 16 | r.ax);
}

long long read_handle(std::uint16_t handle, void* data, std::size_t length, long long offset) {
  if (seek(handle, offset, 0) < 0) return -1;
  dos_registers r{0x3F00, handle, static_cast<std::uint16_t>(length < CALL_LIMIT ? length : CALL_LIMIT),
                  offset_of(data), 0, 0};
  return dos_call(r) ? r.ax : -1;
}

// Writes all of data at offset. DOS reports a full disk with a short
// count, so a short count is a failure.
bool write_handle(std::uint16_t handle, const void* data, std::size_t length, long long offset) {
  if (seek(handle, offset, 0) < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  do {
    std::uint16_t step = static_cast<std::uint16_t>(length < CALL_LIMIT ? length : CALL_LIMIT);
    if (dos_write(handle, bytes, step) != step) return false;
    bytes += step;
    length -= step;
  } while (length > 0);
  return true;
}

// Commits handle's buffers and its folder entry to the disk.
bool commit(std::uint16_t handle) {
  dos_registers r{0x6800, handle, 0, 0, 0, 0};
  return dos_call(r);
}

// Returns the clusters a file of size bytes takes with clusters of cluster
// bytes.
std::uint32_t clusters(long long size, std::uint32_t cluster) {
  return (static_cast<std::uint32_t>(size) + cluster - 1) / cluster;
}

}  // namespace

bool dos_file_services::open(const char* path) {
  std::uint16_t error = 0;
  file_ = open_file(path, OPEN_READ_WRITE | DENY_ALL, error);
  // Without file sharing, DOS may refuse the sharing mode itself.
  if (file_ == 0 && (error == 1 || error == 0x0C)) file_ = open_file(path, OPEN_READ_WRITE, error);
  if (file_ == 0) return false;
  // A device such as CON or NUL (NUL.EVT too: DOS ignores a device's
  // extension) is closed before a byte is read or written.
  long long end = is_device(file_) ? -1 : seek(file_, 0, 2);
  if (end < 0) {
    close_file(file_);
    file_ = 0;
    return false;
  }
  size_ = end;
  // The full name: drive, folders and name, as function 60h makes it.
  dos_registers r{0x6000, 0, 0, 0, offset_of(path), offset_of(full_name)};
  if (!dos_call(r)) full_name[0] = '\0';
  return true;
}

long long dos_file_services::size() { return size_; }

bool dos_file_services::identity(file_identity& id) {
  std::size_t length = std::strlen(full_name);
  if (length == 0 || length > FILE_IDENTITY_SIZE) return false;
  std::memcpy(id.bytes, full_name, length);
  id.length = length;
  return true;
}

long long dos_file_services::read_at(void* data, std::size_t length, long long offset) {
  return read_handle(file_, data, length, offset);
}

bool dos_file_services::write_at(const void* data, std::size_t length, long long offset) {
  if (!write_handle(file_, data, length, offset)) return false;
  long long end = offset + static_cast<long long>(length);
  if (end > size_) size_ = end;
  return true;
}

bool dos_file_services::reserve(long long old_size, long long new_size) {
  // The free clusters of the file's drive must hold the growth: a write
  // that fails part-way may leave the file longer, where a zero-length
  // write does not cut it back.
  std::uint16_t drive = full_name[1] == ':' ? static_cast<std::uint16_t>(full_name[0] - 'A' + 1) : 0;
  dos_registers r{0x3600, 0, 0, drive, 0, 0};
  dos_call(r);
  if (r.ax == 0xFFFF) return false;
  std::uint32_t cluster = static_cast<std::uint32_t>(r.ax) * r.cx;
  if (clusters(new_size, cluster) - clusters(old_size, cluster) > r.bx) return false;
  // Zeros written in order make the file long enough for every later
  // write to land inside it.
  if (write_zeros(*this, old_size, new_size)) return true;
  truncate(old_size);
  return false;
}

bool dos_file_services::truncate(long long size) {
  // A write of no bytes cuts the file where it is positioned.
  if (seek(file_, size, 0) < 0 || dos_write(file_, "", 0) != 0) return false;
  size_ = size;
  return true;
}

bool dos_file_services::sync() { return commit(file_); }

bool dos_file_services::close() {
  std::uint16_t file = file_;
  file_ = 0;
  return close_file(file);
}

journal_presence dos_file_services::journal_find(const char* path) {
  std::uint16_t error = 0;
  journal_ = open_file(path, OPEN_READ, error);
  if (journal_ == 0)
    return error == DOS_FILE_NOT_FOUND || error == DOS_PATH_NOT_FOUND ? JOURNAL_ABSENT : JOURNAL_UNKNOWN;
  if (is_device(journal_)) {
    journal_close();
    return JOURNAL_ABSENT;
  }
  return JOURNAL_PRESENT;
}

bool dos_file_services::journal_create(const char* path) {
  // Function 5Bh makes a new file and fails where any file or device is.
  dos_registers r{0x5B00, 0, 0, offset_of(path), 0, 0};
  if (!dos_call(r)) return false;
  journal_ = r.ax;
  return true;
}

long long dos_file_services::journal_read(void* data, std::size_t length, long long offset) {
  return read_handle(journal_, data, length, offset);
}

bool dos_file_services::journal_write(const void* data, std::size_t length, long long offset) {
  return write_handle(journal_, data, length, offset);
}

// A commit writes the journal's folder entry too.
bool dos_file_services::journal_sync() { return commit(journal_); }

bool dos_file_services::journal_close() {
  std::uint16_t journal = journal_;
  journal_ = 0;
  return close_file(journal);
}

bool dos_file_services::journal_remove(const char* path) {
  dos_registers r{0x4100, 0, 0, offset_of(path), 0, 0};
  return dos_call(r);
}
