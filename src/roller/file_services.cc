#include "roller/file_services.h"

bool disk_file::write_at(const void* data, std::size_t length, file_offset offset) {
  if (!write_bytes(data, length, offset)) return false;
  file_offset end = offset + static_cast<file_offset>(length);
  if (end > size_) size_ = end;
  return true;
}

bool disk_file::reserve(file_offset new_size) {
  const file_offset old_size = size_;
  if (secure_room(old_size, new_size)) {
    size_ = new_size;
    return true;
  }
  // Whatever part of the room was taken is given back. Where even that
  // fails, nothing more can be done: the run reports the failed write.
  static_cast<void>(set_length(old_size));
  size_ = old_size;
  return false;
}

bool disk_file::truncate(file_offset size) {
  if (!set_length(size)) return false;
  size_ = size;
  return true;
}

bool disk_file::secure_room(file_offset old_size, file_offset new_size) {
  // Not const, so that it takes no room in a program file.
  static unsigned char zeros[512];
  for (file_offset at = old_size; at < new_size;) {
    std::size_t step = new_size - at < static_cast<file_offset>(sizeof zeros)
                           ? static_cast<std::size_t>(new_size - at)
                           : sizeof zeros;
    if (!write_bytes(zeros, step, at)) return false;
    at += static_cast<file_offset>(step);
  }
  return true;
}

bool disk_file::secure_overwrite(file_offset, file_offset) { return true; }

bool disk_file::takes_cut() { return true; }

bool file_system::room_for(const char*, file_offset) { return true; }

bool file_system::other_case(const char*, char*, std::size_t) { return false; }

bool file_system::has_name(const char*) { return false; }
