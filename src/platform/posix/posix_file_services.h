// The event file and its journal on the POSIX file calls.
#ifndef DAYTURN_PLATFORM_POSIX_POSIX_FILE_SERVICES_H
#define DAYTURN_PLATFORM_POSIX_POSIX_FILE_SERVICES_H

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/posix/posix_storage.h"
#include "roller/file_services.h"

// A file open on a descriptor.
class posix_file final : public disk_file {
 public:
  // Takes fd, open on a file of size bytes.
  void take(int fd, file_offset size);
  bool is_open() const { return fd_ >= 0; }

  long read_at(void* data, std::size_t length, file_offset offset) override;
  bool secure_overwrite(file_offset offset, file_offset length) override;
  bool sync() override;
  bool close() override;

 protected:
  bool write_bytes(const void* data, std::size_t length, file_offset offset) override;
  bool set_length(file_offset size) override;
  bool secure_room(file_offset old_size, file_offset new_size) override;

 private:
  int fd_ = -1;
};

// The names of the folders. A file's full name is the one the kernel
// tells for it, links resolved, however it was named.
class posix_file_system final : public file_system {
 public:
  bool open_locked(const char* path, locked_file& event) override;
  disk_file* create_new(const char* path, const locked_file& event) override;
  find_result open_existing(const char* path, const locked_file& event, disk_file*& file) override;
  bool names_event(const char* path, const locked_file& event) override;
  bool other_case(const char* path, char* found, std::size_t size) override;
  bool remove(disk_file& file, const char* path) override;
  bool sync_folder(const char* path) override;
  failure_kind last_failure() const override;
  const char* failure_text() const override;
  // Beside the file's full name: WEEK.evt's journal is WEEK.evt-journal.
  const char* journal_suffix() const override { return "-journal"; }
  file_offset size_limit() const override;
  void fill_random(unsigned char* bytes, std::size_t length) override;
  const storage_promises& storage() const override { return POSIX_STORAGE; }

 private:
  posix_file files_[2];
  // Writes into rights the event file's permission bits, its group's
  // those of its owning group's access-list entry where it has a list;
  // read once, at the first need. Returns false, with the failure noted,
  // where the list cannot be read.
  bool event_rights(unsigned long& rights);

  struct stat event_status_ {};
  int event_fd_ = -1;
  long event_rights_ = -1;  // -1: not read yet
};

#endif
