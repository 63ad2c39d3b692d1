#include "roller/run_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "roller/date_roll.h"
#include "roller/diagnostic.h"
#include "roller/event_file.h"
#include "roller/rewrite.h"
#include "text/text_routines.h"

#ifndef DAYTURN_VERSION
#define DAYTURN_VERSION "0"
#endif
#ifndef DAYTURN_COPYRIGHT
#define DAYTURN_COPYRIGHT "2026 the dayturn developers"
#endif
#ifndef DAYTURN_LICENSE
#define DAYTURN_LICENSE "MIT (Expat)"
#endif

namespace {

// The help between the platform's commands and its notes.
constexpr char HELP_TEXT[] =
    "\n"
    "Moves the date of every entry in the event file forward by one day,\n"
    "prints two lines per changed date and rewrites the file in place.\n"
    "The file holds twelve entries of three lines: a date as MMDDYY (or\n"
    "MM/DD/YY), a short line of up to 5 characters and a long line of up to\n"
    "39. When EVENT holds no '.', \".evt\" is added to it.\n"
    "\n"
    "Exit status:\n"
    "  0  the dates were advanced and the file written (\"Normal Exit\")\n"
    "  1  no event file was named\n"
    "  2  the event file cannot be opened for reading and writing\n"
    "  3  the event file cannot be read or is not a valid event file;\n"
    "     it is left unchanged\n"
    "  4  the event file could not be written\n";

constexpr char VERSION_TEXT[] =
    "dayturn " DAYTURN_VERSION "\n"
    "Copyright " DAYTURN_COPYRIGHT "\n"
    "License: " DAYTURN_LICENSE ". This is free software: you are free to change and\n"
    "redistribute it. There is NO WARRANTY, to the extent permitted by law.";

// Returns true when argument is an option as DOS and Windows programs take
// one: a '/' and a '?' or a word of letters. Those systems would read it as
// a name in the root folder, which is reached as \NAME there.
bool is_slash_option(const char* argument) {
  if (argument[0] != '/') return false;
  if (std::strcmp(argument, "/?") == 0) return true;
  const char* c = argument + 1;
  for (; (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'); ++c) {
  }
  return c > argument + 1 && *c == '\0';
}

// Returns true when argument asks for the help on platform.
bool asks_for_help(const char* argument, const platform_texts& platform) {
  if (platform.slash_help && is_slash_option(argument))
    return std::strcmp(argument, "/?") == 0 || same_text_folded(argument, "/h") ||
           same_text_folded(argument, "/help");
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

// What a run keeps in static storage, for its size.
struct run_state {
  // The one table of entries for the run.
  event_table events;
  // The event file, locked for the run, with its full name.
  locked_file event;
  // The rewrite's names and words.
  rewrite_state rewrite;
};

// The run's state: one run at a time.
run_state run;

// Returns the result that refuses the file after a failed load.
run_result refusal(const load_result& load) {
  static constexpr const char* messages[] = {"", LINE_TOO_LONG_TEXT, LINE_NOT_TEXT_TEXT};
  return {EXIT_BAD_EVENT_FILE, messages[load.status], load.line};
}

// Ends the run on the open event file with result.
run_result closing(const run_result& result) {
  run.event.file->close();
  return result;
}

// Tells that the arguments after the first were ignored.
void tell_ignored(int argc, const char* const* argv) {
  if (argc <= 2) return;
  if (argc == 3) {
    tell(argv[2], "ignored: a run takes one event file");
    return;
  }
  char more[32];
  std::snprintf(more, sizeof more, "%d", argc - 3);
  static char subject[EVENT_PATH_SIZE + 48];
  std::snprintf(subject, sizeof subject, "%s and %s more", argv[2], more);
  tell(subject, "ignored: a run takes one event file");
}

// Tells why the event file at path cannot be opened, and of a name that
// differs from it only in case.
void tell_not_opened(file_system& files, const char* path) {
  static char other[FULL_NAME_SIZE];
  static char found[FULL_NAME_SIZE + 24];
  found[0] = '\0';
  if (files.other_case(path, other, sizeof other))
    std::snprintf(found, sizeof found, " (there is %s)", other);
  tell(path, files.failure_text(), found);
}

}  // namespace

bool build_event_path(const char* name, char (&path)[EVENT_PATH_SIZE]) {
  std::size_t length = std::strlen(name);
  const char* extension = std::strchr(name, '.') ? "" : EVENT_EXTENSION;
  // A name that does not fit is refused whole: cut short, it could name
  // another file.
  if (length + std::strlen(extension) >= EVENT_PATH_SIZE) return false;
  std::memcpy(path, name, length);
  std::strcpy(path + length, extension);
  return true;
}

run_result run_dayturn(file_system& files, const platform_texts& platform, int argc,
                       const char* const* argv) {
  if (argc < 2) return {EXIT_USAGE, USAGE_TEXT, 0, platform.help_hint};
  tell_ignored(argc, argv);
  if (asks_for_help(argv[1], platform)) {
    std::printf("%s\n%s%s%s\n", USAGE_TEXT, platform.commands, HELP_TEXT, platform.status_notes);
    return {EXIT_NORMAL, platform.manual, 0};
  }
  if (std::strcmp(argv[1], "--version") == 0) return {EXIT_NORMAL, VERSION_TEXT, 0};
  // Any other slash option is one this program does not know.
  if (platform.slash_help && is_slash_option(argv[1]))
    return {EXIT_USAGE, USAGE_TEXT, 0, platform.help_hint};
  char event_path[EVENT_PATH_SIZE];
  if (!build_event_path(argv[1], event_path)) {
    tell(argv[1], "the name is too long");
    return {EXIT_OPEN_FAILED, OPEN_FAILED_TEXT, 0};
  }
  if (!files.open_locked(event_path, run.event)) {
    if (files.last_failure() == FAILURE_BUSY) {
      tell(event_path, "another program kept it locked; the file is as it was");
      return {EXIT_WRITE_FAILED, WRITE_FAILED_TEXT, 0};
    }
    tell_not_opened(files, event_path);
    return {EXIT_OPEN_FAILED, OPEN_FAILED_TEXT, 0};
  }
  run.event.path = event_path;
  rewrite_transaction transaction(files, run.event, run.rewrite);
  // A journal left by a run cut short puts the file back before it is read.
  switch (transaction.recover()) {
    case RECOVERY_DONE:
      break;
    case RECOVERY_READ_FAILED:
      return closing({EXIT_BAD_EVENT_FILE, READ_FAILED_TEXT, 0});
    case RECOVERY_WRITE_FAILED:
    case RECOVERY_IN_DOUBT:
      return closing({EXIT_WRITE_FAILED, WRITE_FAILED_TEXT, 0});
  }
  event_head head;
  if (!read_event_head(*run.event.file, head)) {
    tell(event_path, files.failure_text());
    return closing({EXIT_BAD_EVENT_FILE, READ_FAILED_TEXT, 0});
  }
  event_layout layout{};
  load_result load = load_events(head.bytes, head.length, run.events, layout);
  if (load.status != LOAD_DONE) return closing(refusal(load));
  roll_dates(run.events);
  unsigned char entries[EVENT_BYTES_MAX];
  const rewrite_plan plan{entries, encode_events(layout, run.events, entries),
                          static_cast<file_offset>(layout.consumed), head.data_size,
                          head.file_size};
  bool stored = transaction.rewrite(plan);
  if (!run.event.file->close() && stored) {
    tell(event_path, files.failure_text(), "; the file was written and synced, its close failed");
    stored = false;
  }
  if (!stored) return {EXIT_WRITE_FAILED, WRITE_FAILED_TEXT, 0};
  return {EXIT_NORMAL, NORMAL_EXIT_TEXT, 0};
}

void end_run(const run_result& result) {
  if (result.after != nullptr) {
    std::printf("%s\n", result.message);
    write_error_line(result.after);
    std::exit(result.status);
  }
  if (result.line == 0) quit_with_message(result.status, result.message);
  // The messages that name a line are short.
  char text[64];
  std::snprintf(text, sizeof text, result.message, result.line);
  quit_with_message(result.status, text);
}

void quit_with_message(int status, const char* text) {
  std::printf("%s\n", text);
  std::exit(status);
}
