// An event file and its journal held in memory. Any call can be made to
// fail, and a run can be stopped at any call, as a kill would stop it; what
// a power loss would leave is each file as it was at its last sync.
#ifndef DAYTURN_TESTS_MEMORY_FILE_H
#define DAYTURN_TESTS_MEMORY_FILE_H

#include <string>
#include <utility>
#include <vector>

#include "roller/file_services.h"

// Thrown by the call a run is stopped at.
struct run_stopped {};

class memory_file final : public file_services {
 public:
  enum operation {
    OPEN, READ, WRITE, RESERVE, TRUNCATE, SYNC, CLOSE, IDENTITY,
    JOURNAL_FIND, JOURNAL_CREATE, JOURNAL_READ, JOURNAL_WRITE, JOURNAL_SYNC,
    JOURNAL_CLOSE, JOURNAL_REMOVE, OPERATION_COUNT
  };

  explicit memory_file(std::string content)
      : bytes(std::move(content)), synced_bytes(bytes) {}

  // Makes call number call (counted from 1) of op fail.
  void fail(operation op, int call) { fail_call_[op] = call; }
  // Returns how many times op was called.
  int calls(operation op) const { return calls_[op]; }
  // Stops the run as it makes call number call, counted from 1 over every
  // call, with that call not done.
  void stop_at(int call) { stop_at_ = call; }
  // Returns how many calls of any kind were made.
  int total_calls() const { return total_calls_; }

  // Leaves what storage may hold after a power loss: the journal and the
  // folder entry that names it as of their last sync, and the event file
  // as of its last sync with the first landed of its later changes.
  void lose_power(int landed = 0);
  // Returns how many changes of the event file are not on storage yet.
  int unsynced_changes() const { return static_cast<int>(unsynced_.size()); }
  // Returns the disk as the next run finds it: the same files, everything
  // on storage, no call made yet.
  memory_file restarted() const;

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

  std::string bytes;         // the event file
  std::string synced_bytes;  // the event file as storage holds it
  std::string file_id = "memory event file";
  bool is_open = false;

  bool journal_exists = false;
  std::string journal;
  bool journal_synced_exists = false;  // the folder entry, as storage holds it
  std::string synced_journal;
  bool journal_open = false;
  std::string journal_name;  // the name of the last journal looked for or made

 private:
  // Counts a call of op, stopping the run there when asked; returns true
  // when it is the one to fail.
  bool fails(operation op);

  // Notes a change of the event file that is not on storage yet.
  void changed() { unsynced_.push_back(bytes); }

  std::vector<std::string> unsynced_;  // the event file after each change
  int fail_call_[OPERATION_COUNT] = {};
  int calls_[OPERATION_COUNT] = {};
  int stop_at_ = 0;
  int total_calls_ = 0;
};

#endif
