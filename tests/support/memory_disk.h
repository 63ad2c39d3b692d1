// An event file and its journal held in memory, behind the file-system
// interface. Any call can be made to fail, and a run can be stopped at any
// call, as a kill would stop it. What a power loss leaves follows what the
// power-loss model says of the platform's storage, no more: each file keeps its content as of
// its last sync and any of the sectors written since, each whole as it
// stood at some moment since, and its
// synced length or any later one; the folder's name changes land in order,
// all of them at a folder sync where the platform has one, at a removal
// where removals are durable, and, where a file's sync carries its name,
// up to that file's creation at its sync.
#ifndef DAYTURN_TESTS_MEMORY_DISK_H
#define DAYTURN_TESTS_MEMORY_DISK_H

#include <random>
#include <string>
#include <vector>

#include "roller/file_services.h"

// What a platform's storage keeps through a power loss, as the in-memory
// disk plays it.
struct power_loss_model {
  // The bytes of a write at offset 0 that storage makes whole: a sector.
  std::size_t whole_write;
  // A file's sync also puts its folder entry on storage.
  bool sync_carries_name;
  // A removal is on storage once remove returns.
  bool removal_durable;
  // The folder has a sync of its own (sync_folder does something).
  bool folder_sync;
};

// POSIX: a 512-byte sector written whole; a name change is on storage only
// once its folder is synced, which follows a new journal but not a
// removal: a retired journal that comes back after a power loss is
// zeroed, and undoes nothing.
inline constexpr power_loss_model POSIX_POWER_LOSS{
    .whole_write = 512,
    .sync_carries_name = false,  // a file's sync leaves its name to the folder
    .removal_durable = false,    // a removal waits for a folder sync, and none follows
    .folder_sync = true,         // the folder's sync puts its names on storage
};

// Windows: a 512-byte sector written whole; a file's flush also writes
// its folder entry, and there is no flush of a folder, so a removal may be
// lost.
inline constexpr power_loss_model WINDOWS_POWER_LOSS{
    .whole_write = 512,
    .sync_carries_name = true,  // a file's flush writes its folder entry too
    .removal_durable = false,   // a removal may be lost
    .folder_sync = false,       // no flush of a folder
};

// DOS: a 512-byte sector written whole; the commit of a file (function
// 68h) also writes its folder entry, and there is no call for a folder, so
// a removal may be lost.
inline constexpr power_loss_model DOS_POWER_LOSS{
    .whole_write = 512,
    .sync_carries_name = true,  // the commit writes the folder entry too
    .removal_durable = false,   // a removal may be lost
    .folder_sync = false,       // no call for a folder
};

// Thrown by the call a run is stopped at.
struct run_stopped {};

// What the disk holds as a run sees it; copied whole when a disk is.
struct memory_disk_state {
  std::string bytes;  // the event file
  // The name open_locked tells as the file's full name; empty, the path as
  // opened. With tells_full_name false it tells none.
  std::string full_name;
  bool tells_full_name = true;
  bool is_open = false;

  bool journal_exists = false;
  std::string journal;
  bool journal_untrusted = false;  // someone else may have written it
  const char* untrusted_why = "another user owns it";  // what the run is told why
  bool journal_in_use = false;     // another program keeps it open past the wait
  bool journal_open = false;
  failure_kind fails_with = FAILURE_OTHER;  // what a failing call fails for
  file_offset file_size_limit = 1LL << 62;
  std::string journal_name;  // the name of the last journal looked for or made
  std::vector<std::string> looked_for;  // every name a run looked at for a journal
  // A journal at the name earlier versions gave it (the last character
  // made '~'), where the journal's own name has a suffix.
  bool previous_exists = false;
  std::string previous_journal;
  bool previous_open = false;
  const char* suffix = "-journal";  // the journal's suffix; nullptr: 8.3 names
  bool folds_case = false;          // the folder ignores case
  unsigned long links = 1;          // the names that lead to the event file
};

// The lines the runs in this process told on the error stream, oldest
// first; a test clears it before the run it looks at.
std::vector<std::string>& told_lines();

class memory_disk final : public file_system, public memory_disk_state {
 public:
  enum operation {
    OPEN, READ, WRITE, RESERVE, TRUNCATE, SYNC, CLOSE,
    JOURNAL_FIND, JOURNAL_CREATE, JOURNAL_READ, JOURNAL_WRITE, JOURNAL_SYNC,
    JOURNAL_CLOSE, JOURNAL_REMOVE, FOLDER_SYNC, OPERATION_COUNT
  };

  explicit memory_disk(std::string content, const power_loss_model& model = POSIX_POWER_LOSS);
  memory_disk(const memory_disk& other);
  memory_disk& operator=(const memory_disk& other);

  // Makes call number call (counted from 1) of op fail; a failing RESERVE
  // takes half the room it was asked for first.
  void fail(operation op, int call) { fail_call_[op] = call; }
  // Returns how many times op was called.
  int calls(operation op) const { return calls_[op]; }
  // Stops the run as it makes call number call, counted from 1 over every
  // call, with that call not done.
  void stop_at(int call) { stop_at_ = call; }

  // Returns one disk that storage may hold after a power loss now, as the
  // next run finds it, chosen by random.
  memory_disk lose_power(std::mt19937& random) const;
  // Returns the disk as the next run finds it after a kill: the same
  // files, everything on storage, no call made yet.
  memory_disk restarted() const;

  // Opens the event file as a run does, for a test that loads it alone.
  disk_file& event_file();

  bool open_locked(const char* path, locked_file& event) override;
  disk_file* create_new(const char* path, const locked_file& event) override;
  find_result open_existing(const char* path, const locked_file& event, disk_file*& file) override;
  bool remove(disk_file& file, const char* path) override;
  bool sync_folder(const char* path) override;
  bool names_event(const char* path, const locked_file& event) override;
  failure_kind last_failure() const override { return last_failure_; }
  const char* failure_text() const override { return failure_text_; }
  const char* journal_suffix() const override { return suffix; }
  file_offset size_limit() const override { return file_size_limit; }
  void fill_random(unsigned char* bytes, std::size_t length) override;
  const storage_promises& storage() const override { return storage_; }

 private:
  // Gives next, the disk after a restart or a power loss, this one's
  // settings.
  void keep_settings(memory_disk& next) const;
  // A change of a file since its last sync: a write, or a new length.
  struct change {
    bool write;
    file_offset offset;  // the write's, or the new length
    std::string data;
  };

  // One file as storage holds it.
  struct stored_file {
    std::string synced;
    std::vector<change> changes;
    // Returns one content that a power loss may leave of the file, on
    // storage that writes sectors of sector bytes whole.
    std::string after_power_loss(std::size_t sector, std::mt19937& random) const;
  };

  // A change of the folder: the journal numbered journal made or removed.
  struct name_change {
    bool made;
    int journal;
  };

  // One of the disk's two files; its calls count as the disk's.
  class file final : public disk_file {
   public:
    file(memory_disk& disk, bool journal, bool previous = false)
        : disk_(disk), journal_(journal), previous_(previous) {}
    void open(std::size_t size) { opened(static_cast<file_offset>(size)); }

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
    std::string& bytes() const {
      return previous_ ? disk_.previous_journal : journal_ ? disk_.journal : disk_.bytes;
    }
    stored_file& stored() const;

    memory_disk& disk_;
    bool journal_;
    bool previous_;  // the journal at the earlier versions' name
  };

  // Counts a call of op, stopping the run there when asked; returns true
  // when it is the one to fail.
  bool fails(operation op);
  // Puts everything a run finds on storage, as a new run finds it.
  void settle();
  // Lands the first count name changes.
  void land_names(std::size_t count);

  file event_{*this, false};
  file journal_file_{*this, true};
  file previous_file_{*this, true, true};
  stored_file stored_previous_;  // never lost: no run writes it
  power_loss_model model_;
  storage_promises storage_;  // what the run is told: the model's whole_write
  stored_file stored_event_;
  std::vector<stored_file> journals_;  // every journal made, in order
  int journal_ = -1;                    // the journal that journal_exists tells of
  std::vector<name_change> names_;      // name changes not on storage yet
  int stored_journal_ = -1;             // the journal the stored folder names
  unsigned nonces_ = 0;
  int fail_call_[OPERATION_COUNT] = {};
  int calls_[OPERATION_COUNT] = {};
  int stop_at_ = 0;
  int total_calls_ = 0;
  failure_kind last_failure_ = FAILURE_OTHER;
  const char* failure_text_ = "the disk failed";
};

#endif
