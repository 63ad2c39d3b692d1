// Runs load, roll and store on arbitrary bytes through the in-memory file
// and checks what a run must keep, whatever it is given: an event file
// alone, or an event file with any bytes found at its journal's name.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "roller/event_file.h"
#include "roller/file_copy.h"
#include "roller/rollback_journal.h"
#include "roller/run_driver.h"
#include "support/memory_disk.h"

namespace {

// Stops the fuzzer with what went wrong.
void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  for (const std::string& line : told_lines()) std::fprintf(stderr, "the run told: %s\n", line.c_str());
  std::abort();
}

const char* const ARGUMENTS[] = {"dayturn", "FUZZ"};
constexpr platform_texts TEXTS{"", "", "", false, ""};

// What the load of a file found.
struct loaded_file {
  event_head head;
  event_layout layout;
};

// Loads bytes into table; returns how the load ended, loaded what it found.
load_status load(const std::string& bytes, loaded_file& loaded, event_table& table) {
  static memory_disk disk("");
  disk.bytes = bytes;
  check(read_event_head(disk.event_file(), loaded.head), "the head is read");
  loaded.layout = event_layout{};
  return load_events(loaded.head.bytes, loaded.head.length, table, loaded.layout).status;
}

// Returns field without its line end, if it has one.
std::string line_text(const char* field) {
  std::string text = field;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}


// An input that starts with this byte holds a journal: a byte of flags,
// the journal's length in two bytes, the journal, then the event file.
constexpr std::uint8_t WITH_JOURNAL = 0xFF;
constexpr std::uint8_t FIX_CHECKSUM = 1;  // make the journal's checksum right
constexpr std::uint8_t UNTRUSTED = 2;     // as if someone else had written it
constexpr std::uint8_t AT_PREVIOUS = 4;   // at the name earlier versions gave it

// The event file's name within its folder, as the runs here name it.
constexpr char EVENT_NAME[] = "FUZZ.evt";

// Returns true when journal starts with the journal's mark and this
// version's number.
bool this_version(const std::string& journal) {
  return journal.size() >= JOURNAL_HEADER_SIZE &&
         journal.compare(0, sizeof JOURNAL_MARK, JOURNAL_MARK, sizeof JOURNAL_MARK) == 0 &&
         static_cast<unsigned char>(journal[JOURNAL_VERSION_AT]) == JOURNAL_VERSION;
}

// Returns true when journal is a live journal of this version that names
// the event file: all a run needs to have begun to write it.
bool names_the_file(const std::string& journal) {
  const std::size_t length = std::strlen(EVENT_NAME);
  return this_version(journal) &&
         static_cast<unsigned char>(journal[JOURNAL_STATE_AT]) == JOURNAL_LIVE &&
         static_cast<unsigned char>(journal[JOURNAL_NAME_LENGTH_AT]) == length &&
         journal[JOURNAL_NAME_LENGTH_AT + 1] == 0 &&
         journal.compare(JOURNAL_HEADER_SIZE, length, EVENT_NAME) == 0;
}

// Returns true when journal is what doc/journal.md lists as a run's
// leftover beside the event file whose bytes are event: an empty file;
// zeros, or zeros and the file's own bytes where a journal saves them, but
// for its last bytes; this version's retired journal; or this version's
// journal of the file, complete, cut short or changed.
bool listed_leftover(const std::string& journal, const std::string& event) {
  if (this_version(journal))
    return static_cast<unsigned char>(journal[JOURNAL_STATE_AT]) == JOURNAL_RETIRED ||
           names_the_file(journal);
  const std::string own = std::string(JOURNAL_HEADER_SIZE, '\0') + EVENT_NAME + event;
  constexpr std::size_t FREE_END = JOURNAL_TRAILER_SIZE + 1;
  if (journal.size() > own.size() + FREE_END) return false;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (i < JOURNAL_HEADER_SIZE && journal[i] != '\0') return false;
    if (journal.size() - i <= FREE_END) continue;
    if (journal[i] != '\0' && journal[i] != own[i]) return false;
  }
  return true;
}

// Runs on an event file with a journal beside it, at its name or at the
// earlier versions' name: whatever the journal holds, the run ends
// normally or refuses, closes every file, removes only what is listed as
// a run's leftover, never rolls the file while a journal that names it is
// left unused, and never says the file is as it was where it is not.
void run_with_journal(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const std::uint8_t flags = data[1];
  std::size_t length = std::min<std::size_t>(size - 4, data[2] | data[3] << 8);
  std::string journal(reinterpret_cast<const char*>(data) + 4, length);
  const std::string input(reinterpret_cast<const char*>(data) + 4 + length, size - 4 - length);
  if ((flags & FIX_CHECKSUM) && journal.size() >= JOURNAL_HEADER_SIZE + JOURNAL_TRAILER_SIZE) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(journal.data());
    const std::uint8_t* nonce = bytes + JOURNAL_NONCE_AT;
    std::uint32_t seed = static_cast<std::uint32_t>(nonce[0] | nonce[1] << 8 | nonce[2] << 16 |
                                                    static_cast<std::uint32_t>(nonce[3]) << 24);
    journal_checksum sum(seed);
    sum.add(bytes, journal.size() - JOURNAL_TRAILER_SIZE);
    for (std::size_t i = 0; i < JOURNAL_TRAILER_SIZE; ++i)
      journal[journal.size() - JOURNAL_TRAILER_SIZE + i] =
          static_cast<char>(sum.result() >> (8 * i));
  }
  const bool previous = flags & AT_PREVIOUS;
  memory_disk file(input);
  if (previous) {
    file.previous_exists = true;
    file.previous_journal = journal;
  } else {
    file.journal_exists = true;
    file.journal = journal;
    file.journal_untrusted = flags & UNTRUSTED;
  }
  run_result first = run_dayturn(file, TEXTS, 2, ARGUMENTS);
  check(!file.is_open && !file.journal_open && !file.previous_open, "a file was left open");
  check(first.status == EXIT_NORMAL || first.status == EXIT_BAD_EVENT_FILE ||
            first.status == EXIT_WRITE_FAILED,
        "a run without faults did not end normally, refuse, or stop at the journal's name");
  const bool kept = previous ? file.previous_exists : file.journal_exists;
  const std::string& left = previous ? file.previous_journal : file.journal;
  check(!kept || left == journal, "a journal was changed but kept");
  check(kept || listed_leftover(journal, input), "a file no run leaves was removed");
  if (previous)
    check(kept || this_version(journal), "a file without this version's mark was removed at the "
                                         "earlier versions' name");
  // A journal that names the file and stays was not used: the file may be
  // the rewrite it would undo, and must not be rolled.
  if (kept && names_the_file(journal)) check(file.bytes == input, "rolled beside its own journal");
  if (flags & UNTRUSTED && !previous) {
    check(file.journal_exists, "a journal someone else wrote was removed");
    check(file.bytes == input, "rolled beside a journal that may be its own");
  }
  bool undone = false;
  for (const std::string& line : told_lines())
    undone = undone || line.find("interrupted rewrite was undone") != std::string::npos;
  for (const std::string& line : told_lines()) {
    if (undone || line.find("as it was") == std::string::npos) continue;
    check(file.bytes == input, "a line says the file is as it was, and it is not");
  }
  // What holds the journal's name and is no leftover of a run stops the
  // rewrite that needs the name, before the file changes.
  if (first.status == EXIT_WRITE_FAILED) {
    check(kept, "a run stopped at a journal's name it had freed");
    check(file.bytes == input, "a run stopped at the journal's name changed the file");
  }
  if (kept && first.status == EXIT_BAD_EVENT_FILE)
    check(file.bytes == input, "a refused file was changed with the journal kept");

  memory_disk again = file.restarted();
  told_lines().clear();
  run_result second = run_dayturn(again, TEXTS, 2, ARGUMENTS);
  // A rewrite the first run made without a journal may need one the next
  // time, and stop at what it left alone at the journal's name.
  if (first.status == EXIT_NORMAL)
    check(second.status == EXIT_NORMAL ||
              (second.status == EXIT_WRITE_FAILED && kept && again.bytes == file.bytes),
          "what a run wrote is refused by the next");
  check((previous ? again.previous_exists : again.journal_exists) == kept,
        "the next run changed the journal's fate");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The date pass reports on standard output; the fuzzer has no use for it.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  told_lines().clear();
  if (size > 0 && data[0] == WITH_JOURNAL) {
    run_with_journal(data, size);
    return 0;
  }
  const std::string input(reinterpret_cast<const char*>(data), size);
  memory_disk file(input);
  run_result first = run_dayturn(file, TEXTS, 2, ARGUMENTS);
  check(!file.is_open, "the file was left open");
  check(!file.journal_exists, "a journal was left behind");
  if (first.status == EXIT_BAD_EVENT_FILE) {
    check(file.bytes == input, "a refused file was changed");
    return 0;
  }
  check(first.status == EXIT_NORMAL, "a run without faults did not end normally");
  check(std::strcmp(first.message, "Normal Exit") == 0, "the closing message");

  static event_table before;
  static event_table after;
  static loaded_file loaded;
  check(load(input, loaded, before) == LOAD_DONE, "the input loads");
  const std::string rest =
      input.substr(loaded.layout.consumed,
                   static_cast<std::size_t>(loaded.head.data_size) - loaded.layout.consumed);
  const std::string& output = file.bytes;
  check(output.size() >= rest.size() &&
            output.compare(output.size() - rest.size(), rest.size(), rest) == 0,
        "the bytes after the entries were kept");

  static loaded_file reloaded;
  check(load(output, reloaded, after) == LOAD_DONE, "the output loads again");
  for (int i = 0; i < EVENT_COUNT; ++i) {
    check(line_text(before[i].short_line) == line_text(after[i].short_line),
          "every second line was kept");
    check(line_text(before[i].long_line) == line_text(after[i].long_line),
          "every third line was kept");
  }

  memory_disk again(output);
  check(run_dayturn(again, TEXTS, 2, ARGUMENTS).status == EXIT_NORMAL, "the output is accepted again");
  return 0;
}
