#include "roller/run_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "roller/date_roll.h"
#include "roller/diagnostic.h"
#include "roller/event_file.h"
#include "roller/file_copy.h"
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
    "Moves every date in the event file on by one day, prints two lines per\n"
    "changed date and rewrites the file in place. It holds twelve entries of\n"
    "three lines: a date as MMDDYY or MM/DD/YY, a short line of up to 5\n"
    "characters, a long line of up to 39. \".evt\" is added where EVENT has no '.'.\n"
    "\n"
    "Exit status:\n"
    "  0  the dates were advanced and the file written (\"Normal Exit\")\n"
    "  1  no event file was named, or an unknown option\n"
    "  2  the event file cannot be opened for reading and writing\n"
    "  3  the event file cannot be read or is not a valid one; it is unchanged\n"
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

// Returns what argument asks for as an option on platform, or
// COMMAND_RUN where it is no option: the event file's name.
command_kind option_kind(const char* argument, const platform_texts& platform) {
  if (platform.slash_help && is_slash_option(argument)) {
    if (std::strcmp(argument, "/?") == 0 || same_text_folded(argument, "/h") ||
        same_text_folded(argument, "/help"))
      return COMMAND_HELP;
    return same_text_folded(argument, "/n") ? COMMAND_DRY_RUN : COMMAND_UNKNOWN;
  }
  // A '-' alone is a name, as it can be nothing else.
  if (argument[0] != '-' || argument[1] == '\0') return COMMAND_RUN;
  if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0)
    return COMMAND_HELP;
  if (std::strcmp(argument, "--version") == 0) return COMMAND_VERSION;
  if (std::strcmp(argument, "-n") == 0 || std::strcmp(argument, "--dry-run") == 0)
    return COMMAND_DRY_RUN;
  return COMMAND_UNKNOWN;
}

// What a run keeps in static storage, for its size.
struct run_state {
  // The one table of entries for the run.
  event_table events;
  // The event file, locked for the run, with its full name.
  locked_file event;
  // The rewrite's names and words.
  rewrite_state rewrite;
  // A name that differs from the one refused only in case, or by the
  // extension the refused name went without.
  char other[FULL_NAME_SIZE];
  // What a refusal adds about that name.
  char found[FULL_NAME_SIZE + 24];
  // A refusal's words for a line of the event file.
  char words[64];
};

// The run's state: one run at a time.
run_state run;

// Returns the result that refuses the file after a failed load, having
// told on the error stream what is wrong with the line.
run_result refusal(const char* path, const load_result& load) {
  const bool not_text = load.status == LOAD_LINE_NOT_TEXT;
  // The form for a NUL byte reads the line alone.
  std::snprintf(run.words, sizeof run.words, not_text ? LINE_NUL_FORM : LINE_LONG_FORM, load.line,
                load.length, load.limit);
  tell(path, run.words);
  return {EXIT_BAD_EVENT_FILE, not_text ? LINE_NOT_TEXT_TEXT : LINE_TOO_LONG_TEXT, load.line};
}

// Ends the run on the open event file with result.
run_result closing(const run_result& result) {
  run.event.file->close();
  return result;
}

// Tells that the count arguments at rest, after the one that decided the
// run, were ignored.
void tell_ignored(int count, const char* const* rest) {
  if (count <= 0) return;
  if (count == 1) {
    tell(rest[0], IGNORED_TEXT);
    return;
  }
  tell_more(rest[0], count - 1, IGNORED_TEXT);
}

// Returns the last part of path, after its folders.
const char* last_part(const char* path) {
  const char* part = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\' || *c == ':') part = c + 1;
  }
  return part;
}

// Tells why the event file at path cannot be opened, and of a name the
// user may have meant: one that differs only in case, or the name with
// the extension, where a '.' in a folder kept it from being added.
void tell_not_opened(file_system& files, const char* path) {
  const char* why = files.failure_text();
  run.found[0] = '\0';
  const char* other = nullptr;
  if (files.other_case(path, run.other, sizeof run.other)) {
    other = run.other;
  } else if (const std::size_t length = std::strlen(path);
             std::strchr(last_part(path), '.') == nullptr &&
             length + sizeof EVENT_EXTENSION <= sizeof run.other) {
    std::memcpy(run.other, path, length);
    std::strcpy(run.other + length, EVENT_EXTENSION);
    if (!files.has_name(path) && files.has_name(run.other)) other = run.other;
  }
  if (other != nullptr) std::snprintf(run.found, sizeof run.found, THERE_IS_FORM, other);
  tell(path, why, run.found);
}

// Looks at the journal's name of the open event file for a dry run, which
// leaves it alone: anything there would be acted on by a run first, so
// that what the run would do cannot be told. Returns false, having told
// what is there, where something is.
bool journal_name_free(file_system& files, const char* journal) {
  if (journal == nullptr) return true;
  disk_file* found = nullptr;
  const find_result look = files.open_existing(journal, run.event, found);
  if (look == FILE_ABSENT) return true;
  if (look == FILE_FOUND) found->close();
  tell(journal, look == FILE_UNREADABLE ? files.failure_text() : DRY_RUN_HELD_TEXT);
  return false;
}

}  // namespace

command_line read_command_line(const platform_texts& platform, int argc,
                               const char* const* argv) {
  command_line line{COMMAND_USAGE, argc, false};
  for (int at = 1; at < argc; ++at) {
    if (std::strcmp(argv[at], "--") == 0) {
      // What follows is the name, whatever it looks like.
      if (at + 1 < argc) line = {COMMAND_RUN, at + 1, line.dry_run};
      return line;
    }
    const command_kind kind = option_kind(argv[at], platform);
    if (kind == COMMAND_DRY_RUN) {
      line.dry_run = true;
      continue;
    }
    line.kind = kind;
    line.at = at;
    return line;
  }
  return line;
}

run_result run_dayturn(file_system& files, const platform_texts& platform, int argc,
                       const char* const* argv) {
  const command_line line = read_command_line(platform, argc, argv);
  switch (line.kind) {
    case COMMAND_USAGE:
      return {EXIT_USAGE, USAGE_TEXT, 0, platform.help_hint};
    case COMMAND_UNKNOWN:
      tell_unknown_option(argv[line.at]);
      return {EXIT_USAGE, USAGE_TEXT, 0, platform.help_hint};
    case COMMAND_HELP:
    case COMMAND_VERSION:
    case COMMAND_RUN:
    case COMMAND_DRY_RUN:
      break;
  }
  tell_ignored(argc - line.at - 1, argv + line.at + 1);
  if (line.kind == COMMAND_HELP) {
    std::printf("%s\n%s%s%s\n", USAGE_TEXT, platform.commands, HELP_TEXT, platform.status_notes);
    return {EXIT_NORMAL, platform.manual, 0};
  }
  if (line.kind == COMMAND_VERSION) return {EXIT_NORMAL, VERSION_TEXT, 0};
  const char* name = argv[line.at];
  char event_path[EVENT_PATH_SIZE];
  if (!build_event_path(name, event_path)) {
    tell(name, NAME_TOO_LONG_TEXT);
    return {EXIT_OPEN_FAILED, OPEN_FAILED_TEXT, 0};
  }
  if (!files.open_locked(event_path, run.event)) {
    if (files.last_failure() == FAILURE_BUSY) {
      tell(event_path, KEPT_LOCKED_TEXT);
      return {EXIT_WRITE_FAILED, WRITE_FAILED_TEXT, 0};
    }
    tell_not_opened(files, event_path);
    return {EXIT_OPEN_FAILED, OPEN_FAILED_TEXT, 0};
  }
  run.event.path = event_path;
  rewrite_transaction transaction(files, run.event, run.rewrite);
  if (line.dry_run) {
    // A dry run leaves whatever is at the journal's name as it is.
    if (!journal_name_free(files, transaction.journal_name()))
      return closing({EXIT_BAD_EVENT_FILE, READ_FAILED_TEXT, 0});
  } else {
    // A journal left by a run cut short puts the file back before it is
    // read.
    switch (transaction.recover()) {
      case RECOVERY_DONE:
        break;
      case RECOVERY_READ_FAILED:
        return closing({EXIT_BAD_EVENT_FILE, READ_FAILED_TEXT, 0});
      case RECOVERY_WRITE_FAILED:
      case RECOVERY_IN_DOUBT:
        return closing({EXIT_WRITE_FAILED, WRITE_FAILED_TEXT, 0});
    }
  }
  event_head head;
  if (!read_event_head(*run.event.file, head)) {
    tell(event_path, files.failure_text());
    return closing({EXIT_BAD_EVENT_FILE, READ_FAILED_TEXT, 0});
  }
  event_layout layout{};
  load_result load = load_events(head.bytes, head.length, run.events, layout);
  if (load.status != LOAD_DONE) return closing(refusal(event_path, load));
  roll_dates(run.events);
  if (line.dry_run) return closing({EXIT_NORMAL, DRY_RUN_TEXT, 0});
  unsigned char entries[EVENT_BYTES_MAX];
  const rewrite_plan plan{entries, encode_events(layout, run.events, entries),
                          static_cast<file_offset>(layout.consumed), head.data_size,
                          head.file_size};
  bool stored = transaction.rewrite(plan);
  if (!run.event.file->close() && stored) {
    tell(event_path, files.failure_text(), CLOSE_FAILED_TEXT);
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
