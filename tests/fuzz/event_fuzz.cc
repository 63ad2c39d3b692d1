// Runs load, roll and store on arbitrary bytes through the in-memory file
// and checks what a run must keep, whatever it is given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory_disk.h"
#include "roller/event_file.h"
#include "roller/run_driver.h"

namespace {

// Stops the fuzzer with what went wrong.
void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

const char* const ARGUMENTS[] = {"dayturn", "FUZZ"};

// Loads bytes into table; returns how the load ended, stream what it found.
load_status load(const std::string& bytes, event_stream& stream, event_table& table) {
  static memory_disk disk("");
  disk.bytes = bytes;
  stream = event_stream{};
  stream.file = &disk.event_file();
  return load_events(stream, table).status;
}

// Returns field without its line end, if it has one.
std::string line_text(const char* field) {
  std::string text = field;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The date pass reports on standard output; the fuzzer has no use for it.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  memory_disk file(input);
  run_result first = run_dayturn(file, 2, ARGUMENTS);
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
  event_stream loaded;
  check(load(input, loaded, before) == LOAD_DONE, "the input loads");
  const std::string rest = input.substr(loaded.consumed,
                                        static_cast<std::size_t>(loaded.data_size) - loaded.consumed);
  const std::string& output = file.bytes;
  check(output.size() >= rest.size() &&
            output.compare(output.size() - rest.size(), rest.size(), rest) == 0,
        "the bytes after the entries were kept");

  event_stream reloaded;
  check(load(output, reloaded, after) == LOAD_DONE, "the output loads again");
  for (int i = 0; i < EVENT_COUNT; ++i) {
    check(line_text(before[i].short_line) == line_text(after[i].short_line),
          "every second line was kept");
    check(line_text(before[i].long_line) == line_text(after[i].long_line),
          "every third line was kept");
  }

  memory_disk again(output);
  check(run_dayturn(again, 2, ARGUMENTS).status == EXIT_NORMAL, "the output is accepted again");
  return 0;
}
