// The event file and its journal on the POSIX file calls.
#ifndef DAYTURN_PLATFORM_POSIX_POSIX_FILE_SERVICES_H
#define DAYTURN_PLATFORM_POSIX_POSIX_FILE_SERVICES_H

#include <sys/types.h>

#include "roller/file_services.h"

// A file open on a descriptor.
class posix_file final : public disk_file {
 public:
  // Takes fd, open on the file of size bytes that device and inode name.
  void take(int fd, long long size, dev_t device, ino_t inode);
  bool is_open() const { return fd_ >= 0; }

  bool identity(file_identity& id) override;
  long read_at(void* data, std::size_t length, file_offset offset) override;
  bool sync() override;
  bool close() override;

 protected:
  bool write_bytes(const void* data, std::size_t length, file_offset offset) override;
  bool set_length(file_offset size) override;
  bool secure_room(file_offset old_size, file_offset new_size) override;

 private:
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

class posix_file_system final : public file_system {
 public:
  disk_file* open_locked(const char* path) override;
  disk_file* create_new(const char* path) override;
  find_result open_existing(const char* path, disk_file*& file) override;
  bool remove(const char* path) override;
  bool sync_folder(const char* path) override;

 private:
  // Returns a file that is not open, or nullptr.
  posix_file* free_file();

  posix_file files_[2];
  // The permissions of the file opened locked, which a new file may not
  // exceed.
  mode_t mode_ = 0;
};

#endif
