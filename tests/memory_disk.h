// An event file and its journal held in memory, behind the file-system
// interface. Any call can be made to fail, and a run can be stopped at any
// call, as a kill would stop it; what a power loss would leave is each
// file as it was at its last sync.
#ifndef DAYTURN_TESTS_MEMORY_DISK_H
#define DAYTURN_TESTS_MEMORY_DISK_H

#include <string>
#include <utility>
#include <vector>

#include "roller/file_services.h"

// Thrown by the call a run is stopped at.
struct run_stopped {};

// What the disk holds; copied whole when a disk is.
struct memory_disk_state {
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
};

class memory_disk final : public file_system, public memory_disk_state {
 public:
  enum operation {
    OPEN, READ, WRITE, RESERVE, TRUNCATE, SYNC, CLOSE, IDENTITY,
    JOURNAL_FIND, JOURNAL_CREATE, JOURNAL_READ, JOURNAL_WRITE, JOURNAL_SYNC,
    JOURNAL_CLOSE, JOURNAL_REMOVE, FOLDER_SYNC, OPERATION_COUNT
  };

  explicit memory_disk(std::string content);
  memory_disk(const memory_disk& other);
  memory_disk& operator=(const memory_disk& other);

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
  memory_disk restarted() const;

  // Opens the event file as a run does, for a test that loads it alone.
  disk_file& event_file();

  disk_file* open_locked(const char* path) override;
  disk_file* create_new(const char* path) override;
  find_result open_existing(const char* path, disk_file*& file) override;
  bool remove(const char* path) override;
  bool sync_folder(const char* path) override;

 private:
  // One of the disk's two files; its calls count as the disk's.
  class file final : public disk_file {
   public:
    file(memory_disk& disk, bool journal) : disk_(disk), journal_(journal) {}
    void open(std::size_t size) { opened(static_cast<file_offset>(size)); }

    bool identity(file_identity& id) override;
    long read_at(void* data, std::size_t length, file_offset offset) override;
    bool sync() override;
    bool close() override;

   protected:
    bool write_bytes(const void* data, std::size_t length, file_offset offset) override;
    bool set_length(file_offset size) override;
    bool secure_room(file_offset old_size, file_offset new_size) override;

   private:
    // Returns op, or its journal twin for the journal.
    operation as(operation op, operation journal_op) const { return journal_ ? journal_op : op; }
    std::string& bytes() const { return journal_ ? disk_.journal : disk_.bytes; }

    memory_disk& disk_;
    bool journal_;
  };

  // Counts a call of op, stopping the run there when asked; returns true
  // when it is the one to fail.
  bool fails(operation op);

  // Notes a change of the event file that is not on storage yet.
  void changed() { unsynced_.push_back(bytes); }

  file event_{*this, false};
  file journal_file_{*this, true};
  std::vector<std::string> unsynced_;  // the event file after each change
  int fail_call_[OPERATION_COUNT] = {};
  int calls_[OPERATION_COUNT] = {};
  int stop_at_ = 0;
  int total_calls_ = 0;
};

#endif
