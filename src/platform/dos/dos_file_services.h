// The event file and its journal on the DOS file services of int 21h.
#ifndef DAYTURN_PLATFORM_DOS_DOS_FILE_SERVICES_H
#define DAYTURN_PLATFORM_DOS_DOS_FILE_SERVICES_H

#include <cstdint>

#include "platform/dos/dos_storage.h"
#include "roller/file_services.h"

// A file open on a DOS handle.
class dos_file final : public disk_file {
 public:
  // Takes handle, open on the file at path, of size bytes, with mode.
  void take(std::uint16_t handle, file_offset size, const char* path, std::uint16_t mode);
  bool is_open() const { return handle_ != 0; }
  // Notes that the file was found marked read-only, with attributes, and
  // opened for reading only: its mark goes before it is written or removed.
  void marked(std::uint8_t attributes) { marked_ = attributes; }
  // Takes the read-only mark off a file found with it; returns false on
  // failure.
  bool unmark();

  // The file's drive, 1 for A:, or 0 for the default drive.
  std::uint8_t drive = 0;

  long read_at(void* data, std::size_t length, file_offset offset) override;
  bool sync() override;
  bool close() override;
  bool takes_cut() override;

 protected:
  bool write_bytes(const void* data, std::size_t length, file_offset offset) override;
  bool set_length(file_offset size) override;
  bool secure_room(file_offset old_size, file_offset new_size) override;

 private:
  std::uint16_t handle_ = 0;
  // What opens the file again: its name, as opened, and the mode.
  char path_[128] = {};
  std::uint16_t mode_ = 0;
  // The attributes of a file found marked read-only, 0 for any other.
  std::uint8_t marked_ = 0;
  // Set while secure_room writes the growth it has found room for.
  bool reserving_ = false;
};

// The names of the folders. DOS keeps no owners: every file found is
// trusted. Its names are 8.3 names in capitals, and the journal's is the
// event file's with its last character changed to '~' ('_' for a name
// that ends in '~').
class dos_file_system final : public file_system {
 public:
  bool open_locked(const char* path, locked_file& event) override;
  disk_file* create_new(const char* path, const locked_file& event) override;
  find_result open_existing(const char* path, const locked_file& event, disk_file*& file) override;
  bool names_event(const char*, const locked_file&) override { return false; }
  bool has_name(const char* path) override;
  bool room_for(const char* path, file_offset bytes) override;
  bool remove(disk_file& file, const char* path) override;
  bool sync_folder(const char* path) override;
  failure_kind last_failure() const override;
  const char* failure_text() const override;
  const char* journal_suffix() const override { return nullptr; }
  file_offset size_limit() const override;
  void fill_random(unsigned char* bytes, std::size_t length) override;
  const storage_promises& storage() const override { return DOS_STORAGE; }

 private:
  dos_file files_[2];
  // The event file, once open.
  const dos_file* event_ = nullptr;
};

#endif
