/*
 * Keeps an event file and its journals in memory twice: as the run sees them, and as storage would
 * hold them. A write changes the visible bytes at once and is also listed as pending; a sync makes
 * the visible bytes the stored ones and empties the list. Journal names wait in a list of their
 * own. Opens, reads, writes and syncs pass through fails, which counts them and may fail one or
 * stop the run. The next disk is built from the visible side after a kill, and from the stored
 * side with a random part of the pending changes after a power loss.
 */
#include "support/memory_disk.h"

#include <algorithm>
#include <set>
#include <cstring>

#include "roller/diagnostic.h"
#include "roller/rollback_journal.h"
#include "text/text_routines.h"

namespace {

// Writes data into content at at, filling any gap with zeros.
void write_into(std::string& content, std::size_t at, const std::string& data) {
  if (content.size() < at + data.size()) content.resize(at + data.size(), '\0');
  std::memcpy(content.data() + at, data.data(), data.size());
}

}  // namespace

memory_disk::memory_disk(std::string content, const power_loss_model& model)
    : model_(model), storage_{model.whole_write} {
  bytes = std::move(content);
}

// The files belong to the disk they are in: everything else is copied.
memory_disk::memory_disk(const memory_disk& other)
    : memory_disk_state(other), model_(other.model_), storage_(other.storage_) {
  *this = other;
}

// event_, journal_file_ and previous_file_ are left alone because each refers to its own disk. The
// other members are listed by hand, and the copy constructor relies on that, so a new member has
// to be added here.
memory_disk& memory_disk::operator=(const memory_disk& other) {
  memory_disk_state::operator=(other);
  model_ = other.model_;
  storage_ = other.storage_;
  stored_event_ = other.stored_event_;
  journals_ = other.journals_;
  journal_ = other.journal_;
  names_ = other.names_;
  stored_journal_ = other.stored_journal_;
  nonces_ = other.nonces_;
  std::copy(std::begin(other.fail_call_), std::end(other.fail_call_), fail_call_);
  std::copy(std::begin(other.calls_), std::end(other.calls_), calls_);
  stop_at_ = other.stop_at_;
  total_calls_ = other.total_calls_;
  last_failure_ = other.last_failure_;
  failure_text_ = other.failure_text_;
  stored_previous_ = other.stored_previous_;
  return *this;
}

bool memory_disk::fails(operation op) {
  if (++total_calls_ == stop_at_) throw run_stopped{};
  // Counts start at 1, so the default 0 in fail_call_ never matches. With fail(WRITE, 2) the
  // second write fails and the third works again.
  if (++calls_[op] != fail_call_[op]) return false;
  last_failure_ = fails_with;
  failure_text_ = "the disk failed";
  return true;
}

void memory_disk::settle() {
  stored_event_ = {bytes, {}};
  journals_.clear();
  names_.clear();
  journal_ = stored_journal_ = -1;
  if (journal_exists) {
    journals_.push_back({journal, {}});
    journal_ = stored_journal_ = 0;
  }
}

void memory_disk::land_names(std::size_t count) {
  // The last change landed decides: of made 0, removed 0, made 1, landing two leaves -1 and
  // landing three leaves 1.
  for (std::size_t i = 0; i < count; ++i)
    stored_journal_ = names_[i].made ? names_[i].journal : -1;
  names_.erase(names_.begin(), names_.begin() + static_cast<long>(count));
}

std::string memory_disk::stored_file::after_power_loss(std::size_t sector,
                                                      std::mt19937& random) const {
  std::string content = synced;
  std::vector<std::size_t> lengths{synced.size()};
  std::size_t length = synced.size();
  std::bernoulli_distribution lands(0.5);
  // A sector reaches storage whole, as it stood at one moment: with every
  // write to it up to some point, and none after.
  std::set<std::size_t> stopped;
  for (const change& c : changes) {
    std::size_t at = static_cast<std::size_t>(c.offset);
    if (!c.write) {
      length = at;
    } else {
      for (std::size_t from = 0; from < c.data.size();) {
        // Ends the piece at a sector's edge or the write's end, as an offset in the data: 600
        // bytes written at 500 with 512-byte sectors fall into pieces of 12, 512 and 76.
        std::size_t to = std::min(c.data.size(), (at + from) / sector * sector + sector - at);
        const std::size_t index = (at + from) / sector;
        if (stopped.count(index) == 0 && lands(random))
          write_into(content, at + from, c.data.substr(from, to - from));
        else
          stopped.insert(index);
        from = to;
      }
      length = std::max(length, at + c.data.size());
    }
    lengths.push_back(length);
  }
  std::uniform_int_distribution<std::size_t> pick(0, lengths.size() - 1);
  // Cuts the content or pads it with zeros: a length may have reached storage without the bytes of
  // the write that made it.
  content.resize(lengths[pick(random)], '\0');
  return content;
}

// Planned failures, the stop and the call counts are not passed on, so the next run starts
// undisturbed.
void memory_disk::keep_settings(memory_disk& next) const {
  next.full_name = full_name;
  next.tells_full_name = tells_full_name;
  next.journal_untrusted = journal_untrusted;
  next.journal_in_use = journal_in_use;
  next.fails_with = fails_with;
  next.file_size_limit = file_size_limit;
  next.suffix = suffix;
  next.folds_case = folds_case;
  next.links = links;
  next.untrusted_why = untrusted_why;
}

memory_disk memory_disk::lose_power(std::mt19937& random) const {
  memory_disk next(stored_event_.after_power_loss(model_.whole_write, random), model_);
  keep_settings(next);
  // The folder's changes land in order: some first ones of them.
  std::uniform_int_distribution<std::size_t> landed(0, names_.size());
  int named = stored_journal_;
  for (std::size_t i = 0, count = landed(random); i < count; ++i)
    named = names_[i].made ? names_[i].journal : -1;
  // No run writes the earlier versions' journal: it stays as it was.
  next.previous_exists = previous_exists;
  next.previous_journal = previous_journal;
  // The journal named may be an older one whose removal did not land, so the content comes from
  // its own stored file, not from the latest journal's.
  if (named >= 0) {
    next.journal_exists = true;
    next.journal =
        journals_[static_cast<std::size_t>(named)].after_power_loss(model_.whole_write, random);
  }
  return next;
}

memory_disk memory_disk::restarted() const {
  // A kill takes the process, not what it wrote, so the visible bytes go over even when never
  // synced.
  memory_disk next(bytes, model_);
  keep_settings(next);
  next.journal_exists = journal_exists;
  next.journal = journal_exists ? journal : std::string();
  next.previous_exists = previous_exists;
  next.previous_journal = previous_journal;
  return next;
}

disk_file& memory_disk::event_file() {
  settle();
  event_.open(bytes.size());
  return event_;
}

bool memory_disk::open_locked(const char* path, locked_file& event) {
  // Whatever the test put on the disk, the run finds on storage.
  if (total_calls_ == 0) settle();
  // Settling comes before this call because the count made here ends the zero it waits for; a
  // second open on the same disk leaves unsynced changes pending.
  if (fails(OPEN)) return false;
  is_open = true;
  const std::string told = !tells_full_name ? "" : full_name.empty() ? path : full_name;
  event.full_name[0] = '\0';
  if (told.size() < sizeof event.full_name)
    std::memcpy(event.full_name, told.c_str(), told.size() + 1);
  event.owner.size = 0;
  event.permissions = 0;
  event.links = links;
  event_.open(bytes.size());
  event.file = &event_;
  return true;
}

disk_file* memory_disk::create_new(const char* path, const locked_file&) {
  journal_name = path;
  if (fails(JOURNAL_CREATE)) return nullptr;
  if (journal_exists) {
    last_failure_ = FAILURE_NAME_TAKEN;
    return nullptr;
  }
  journal_exists = journal_open = true;
  journal.clear();
  // Each journal gets a number of its own, so a removed one keeps its stored content apart and can
  // come back after a power loss.
  journal_ = static_cast<int>(journals_.size());
  journals_.push_back({});
  names_.push_back({true, journal_});
  journal_file_.open(0);
  return &journal_file_;
}

find_result memory_disk::open_existing(const char* path, const locked_file&, disk_file*& found) {
  journal_name = path;
  looked_for.push_back(path);
  if (fails(JOURNAL_FIND)) return FILE_UNREADABLE;
  const std::string name = path;
  // With -journal as suffix, WEEK.evt-journal goes on to the journal below and WEEK.ev~ is taken
  // for the earlier versions' name. The size test keeps the start given to compare from wrapping
  // below zero; a null suffix sends every name to the journal.
  if (suffix != nullptr && (name.size() < std::strlen(suffix) ||
                            name.compare(name.size() - std::strlen(suffix), std::string::npos,
                                         suffix) != 0)) {
    if (!previous_exists) return FILE_ABSENT;
    previous_open = true;
    previous_file_.open(previous_journal.size());
    found = &previous_file_;
    return FILE_FOUND;
  }
  if (!journal_exists) return FILE_ABSENT;
  if (journal_untrusted) {
    failure_text_ = untrusted_why;
    return FILE_UNTRUSTED;
  }
  if (journal_in_use) return FILE_IN_USE;
  journal_open = true;
  journal_file_.open(journal.size());
  found = &journal_file_;
  return FILE_FOUND;
}

bool memory_disk::names_event(const char* path, const locked_file& event) {
  // One file, whose name in any case leads to it where the folder folds.
  return folds_case && same_text_folded(name_in_folder(path), name_in_folder(event.full_name));
}

bool memory_disk::remove(disk_file& file, const char* path) {
  // The close is a counted call itself, so a removal takes two call numbers; its result is not
  // looked at.
  file.close();
  journal_name = path;
  if (fails(JOURNAL_REMOVE)) return false;
  if (&file == &previous_file_) {
    previous_exists = false;
    previous_journal.clear();
    return true;
  }
  journal_exists = false;
  journal.clear();
  names_.push_back({false, journal_});
  if (model_.removal_durable) land_names(names_.size());
  return true;
}

bool memory_disk::sync_folder(const char*) {
  if (fails(FOLDER_SYNC)) return false;
  // Without a folder sync the call still counts and succeeds, but lands no names.
  if (model_.folder_sync) land_names(names_.size());
  return true;
}

// The first journal gets 5, 22, 39 and so on, the second 136, 153, 170.
void memory_disk::fill_random(unsigned char* bytes_out, std::size_t length) {
  // Different for every journal, the same for every test run.
  for (std::size_t i = 0; i < length; ++i)
    bytes_out[i] = static_cast<unsigned char>((nonces_ * 131 + i * 17 + 5) & 0xFF);
  ++nonces_;
}

memory_disk::stored_file& memory_disk::file::stored() const {
  // Tested first because the earlier versions' journal also has journal_ set.
  if (previous_) return disk_.stored_previous_;
  return journal_ ? disk_.journals_[static_cast<std::size_t>(disk_.journal_)] : disk_.stored_event_;
}

long memory_disk::file::read_at(void* data, std::size_t length, file_offset offset) {
  if (disk_.fails(as(READ, JOURNAL_READ))) return -1;
  const std::string& content = bytes();
  std::size_t at = static_cast<std::size_t>(offset);
  if (at >= content.size()) return 0;
  // A read that reaches past the end comes back short: 8 bytes asked for at 6 of 10 give 4.
  std::size_t count = std::min(length, content.size() - at);
  std::memcpy(data, content.data() + at, count);
  return static_cast<long>(count);
}

bool memory_disk::file::write_bytes(const void* data, std::size_t length, file_offset offset) {
  if (disk_.fails(as(WRITE, JOURNAL_WRITE))) return false;
  std::string written(static_cast<const char*>(data), length);
  write_into(bytes(), static_cast<std::size_t>(offset), written);
  stored().changes.push_back({true, offset, written});
  return true;
}

bool memory_disk::file::set_length(file_offset size) {
  if (disk_.fails(as(TRUNCATE, TRUNCATE))) return false;
  bytes().resize(static_cast<std::size_t>(size), '\0');
  stored().changes.push_back({false, size, {}});
  return true;
}

bool memory_disk::file::secure_room(file_offset old_size, file_offset new_size) {
  // A reservation that fails has taken half the room, as one that runs
  // out of it part-way does: giving it back is the caller's.
  const bool failing = disk_.fails(as(RESERVE, RESERVE));
  if (old_size != static_cast<file_offset>(bytes().size())) return false;
  // Growing from 1000 to 1400 bytes stops at 1200 when it fails, and that length is pending like
  // any other.
  const file_offset end = failing ? old_size + (new_size - old_size) / 2 : new_size;
  bytes().resize(static_cast<std::size_t>(end), '\0');
  stored().changes.push_back({false, end, {}});
  return !failing;
}

bool memory_disk::file::sync() {
  if (disk_.fails(as(SYNC, JOURNAL_SYNC))) return false;
  stored() = {bytes(), {}};
  // Where a file's flush writes its folder entry, the journal's lands its
  // creation, and every name change before it.
  if (journal_ && !previous_ && disk_.model_.sync_carries_name) {
    // Goes from the newest change back to find this journal's creation; i counts it in. With 0
    // removed and then 1 made, syncing 1 lands both.
    for (std::size_t i = disk_.names_.size(); i > 0; --i) {
      if (disk_.names_[i - 1].made && disk_.names_[i - 1].journal == disk_.journal_) {
        disk_.land_names(i);
        break;
      }
    }
  }
  return true;
}

bool memory_disk::file::close() {
  (previous_ ? disk_.previous_open : journal_ ? disk_.journal_open : disk_.is_open) = false;
  // The file is marked closed before the call counts, so a failed or stopped close leaves it
  // closed too.
  return !disk_.fails(as(CLOSE, JOURNAL_CLOSE));
}

std::vector<std::string>& told_lines() {
  static std::vector<std::string> lines;
  return lines;
}

// The line is copied into a string, so the caller may reuse its buffer.
void write_error_line(const char* line) { told_lines().push_back(line); }
