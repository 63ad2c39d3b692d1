// Runs dayturn on an event file through the Windows file services, as the
// program does, and ends the process the moment the rewrite would make
// its WRITE-th write to the event file: what a crash leaves, a journal
// and a file half rewritten, at a chosen step.
//   tear_rewrite WRITE EVENT
#include <windows.h>

#include <cwchar>

#include "platform/windows/windows_file_services.h"
#include "roller/run_driver.h"

namespace {

// The event file, passed through to the real one until the fatal write.
class dying_file final : public disk_file {
 public:
  void take(disk_file& real, long writes_left) {
    real_ = &real;
    writes_left_ = writes_left;
    opened(real.size());
  }
  long read_at(void* data, std::size_t length, file_offset offset) override {
    return real_->read_at(data, length, offset);
  }
  bool secure_overwrite(file_offset offset, file_offset length) override {
    return real_->secure_overwrite(offset, length);
  }
  bool sync() override { return real_->sync(); }
  bool close() override { return real_->close(); }

 protected:
  bool write_bytes(const void* data, std::size_t length, file_offset offset) override {
    if (--writes_left_ == 0) TerminateProcess(GetCurrentProcess(), 99);
    return real_->write_at(data, length, offset);
  }
  bool set_length(file_offset size) override { return real_->truncate(size); }
  bool secure_room(file_offset, file_offset new_size) override { return real_->reserve(new_size); }

 private:
  disk_file* real_ = nullptr;
  long writes_left_ = 0;
};

// The Windows file system, with the event file handed out as a dying one.
class dying_file_system final : public file_system {
 public:
  explicit dying_file_system(long write) : write_(write) {}
  bool open_locked(const char* path, locked_file& event) override {
    if (!real_.open_locked(path, event)) return false;
    real_file_ = event.file;
    event_.take(*event.file, write_);
    event.file = &event_;
    return true;
  }
  disk_file* create_new(const char* path, const locked_file& event) override {
    return real_.create_new(path, real_event(event));
  }
  find_result open_existing(const char* path, const locked_file& event, disk_file*& file) override {
    return real_.open_existing(path, real_event(event), file);
  }
  bool names_event(const char* path, const locked_file& event) override {
    return real_.names_event(path, real_event(event));
  }
  bool room_for(const char* path, file_offset bytes) override { return real_.room_for(path, bytes); }
  bool remove(disk_file& file, const char* path) override { return real_.remove(file, path); }
  bool sync_folder(const char* path) override { return real_.sync_folder(path); }
  failure_kind last_failure() const override { return real_.last_failure(); }
  const char* failure_text() const override { return real_.failure_text(); }
  const char* journal_suffix() const override { return real_.journal_suffix(); }
  file_offset size_limit() const override { return real_.size_limit(); }
  void fill_random(unsigned char* bytes, std::size_t length) override {
    real_.fill_random(bytes, length);
  }
  const storage_promises& storage() const override { return real_.storage(); }

 private:
  // The event as the real file system opened it, whose handle its calls
  // look at.
  const locked_file& real_event(const locked_file& event) {
    static locked_file real;
    real = event;
    real.file = real_file_;
    return real;
  }

  windows_file_system real_;
  dying_file event_;
  disk_file* real_file_ = nullptr;
  long write_;
};

const platform_texts TEXTS = {"", "", "", true, ""};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  static char name[EVENT_PATH_SIZE];
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[2], -1, name, sizeof name, nullptr,
                          nullptr) == 0)
    return 2;
  static dying_file_system files(std::wcstol(argv[1], nullptr, 10));
  const char* arguments[] = {"dayturn", name, nullptr};
  end_run(run_dayturn(files, TEXTS, 2, arguments));
}
