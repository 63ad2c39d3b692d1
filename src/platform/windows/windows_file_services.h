// The event file and its journal on the Win32 file calls. Names arrive in
// UTF-8 and are opened through the wide API.
#ifndef DAYTURN_PLATFORM_WINDOWS_WINDOWS_FILE_SERVICES_H
#define DAYTURN_PLATFORM_WINDOWS_WINDOWS_FILE_SERVICES_H

#include <windows.h>

#include "roller/file_services.h"

class windows_file_services final : public file_services {
 public:
  bool open(const char* path) override;
  long long size() override;
  bool identity(file_identity& id) override;
  long long read_at(void* data, std::size_t length, long long offset) override;
  bool write_at(const void* data, std::size_t length, long long offset) override;
  bool reserve(long long old_size, long long new_size) override;
  bool truncate(long long size) override;
  bool sync() override;
  bool close() override;

  journal_presence journal_find(const char* path) override;
  bool journal_create(const char* path) override;
  long long journal_read(void* data, std::size_t length, long long offset) override;
  bool journal_write(const void* data, std::size_t length, long long offset) override;
  bool journal_sync() override;
  bool journal_close() override;
  bool journal_remove(const char* path) override;

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool locked_ = false;
  long long size_ = 0;
  BY_HANDLE_FILE_INFORMATION information_{};
  HANDLE journal_ = INVALID_HANDLE_VALUE;
};

#endif
