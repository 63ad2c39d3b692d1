// The event file and its journal on the Win32 file calls. Names arrive in
// UTF-8 and are opened through the wide API.
#ifndef DAYTURN_PLATFORM_WINDOWS_WINDOWS_FILE_SERVICES_H
#define DAYTURN_PLATFORM_WINDOWS_WINDOWS_FILE_SERVICES_H

#include <windows.h>

#include "platform/windows/windows_storage.h"
#include "roller/file_services.h"

// A file open on a handle.
class windows_file final : public disk_file {
 public:
  // Takes handle, open on a disk file of size bytes, with the whole file
  // locked when locked is true. A file marked read-only is taken on a
  // handle that may read it and change its attributes; see unmark.
  void take(HANDLE handle, file_offset size, bool locked, bool marked = false);
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }

  // For a file taken marked read-only: takes the mark off and opens the
  // file anew to write and remove it, on the same file; where it cannot,
  // the mark stays and the failure is told. True for any other file.
  bool unmark();

  long read_at(void* data, std::size_t length, file_offset offset) override;
  bool secure_overwrite(file_offset offset, file_offset length) override;
  bool sync() override;
  bool close() override;

 protected:
  bool write_bytes(const void* data, std::size_t length, file_offset offset) override;
  bool set_length(file_offset size) override;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool locked_ = false;
  bool marked_ = false;
};

// The names of the folders. The full name of a file is the one Windows
// gives for its handle or, where it cannot tell, the typed name's full
// path with its 8.3 parts made long.
class windows_file_system final : public file_system {
 public:
  bool open_locked(const char* path, locked_file& event) override;
  disk_file* create_new(const char* path, const locked_file& event) override;
  find_result open_existing(const char* path, const locked_file& event, disk_file*& file) override;
  // The same volume and file id as the event file's.
  bool names_event(const char* path, const locked_file& event) override;
  bool has_name(const char* path) override;
  bool room_for(const char* path, file_offset bytes) override;
  bool remove(disk_file& file, const char* path) override;
  bool sync_folder(const char* path) override;
  failure_kind last_failure() const override;
  const char* failure_text() const override;
  const char* journal_suffix() const override { return "-journal"; }
  file_offset size_limit() const override;
  void fill_random(unsigned char* bytes, std::size_t length) override;
  const storage_promises& storage() const override { return WINDOWS_STORAGE; }

 private:
  windows_file files_[2];
};

// A full name as Windows gives it for a handle, "\\?\Z:\folder\WEEK.evt" or
// "\\?\UNC\server\share\WEEK.evt", written into name, of size units, as
// Explorer shows it and users type it: "Z:\folder\WEEK.evt",
// "\\server\share\WEEK.evt"; any other name as it is. Returns false where
// it does not fit.
bool shown_full_name(const wchar_t* full, wchar_t* name, std::size_t size);

// The other way: a full name as the run shows it written into name, of
// size units, with the prefix that the calls need for a name past 260
// units and that keeps them from reading it as anything but a file's
// name; any other name as it is. Returns false where it does not fit.
bool prefixed_full_name(const wchar_t* shown, wchar_t* name, std::size_t size);

#endif
