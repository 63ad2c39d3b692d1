#include "roller/run_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "roller/date_roll.h"
#include "roller/event_file.h"
#include "roller/rollback_journal.h"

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

// Returns true when argument asks for the help on platform.
bool asks_for_help(const char* argument, const platform_texts& platform) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
         (platform.slash_help && std::strcmp(argument, "/?") == 0);
}

// The one table of entries for the run.
event_table events;

// Returns the result that refuses the file after a failed load.
run_result refusal(const load_result& load) {
  static constexpr const char* messages[] = {
      "", READ_FAILED_TEXT, LINE_TOO_LONG_TEXT, LINE_NOT_TEXT_TEXT};
  return {EXIT_BAD_EVENT_FILE, messages[load.status], load.line};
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
  if (argc < 2) return {EXIT_USAGE, USAGE_TEXT, 0};
  if (asks_for_help(argv[1], platform)) {
    std::printf("%s\n%s%s%s\n", USAGE_TEXT, platform.commands, HELP_TEXT, platform.status_notes);
    return {EXIT_NORMAL, platform.manual, 0};
  }
  if (std::strcmp(argv[1], "--version") == 0) return {EXIT_NORMAL, VERSION_TEXT, 0};
  char event_path[EVENT_PATH_SIZE];
  // The full name names the journal, so that every spelling of one file
  // finds the same journal; they are static for their size.
  static char full_name[FULL_NAME_SIZE];
  static char journal_name[FULL_NAME_SIZE];
  full_name[0] = '\0';
  disk_file* file = build_event_path(argv[1], event_path)
                        ? files.open_locked(event_path, full_name, sizeof full_name)
                        : nullptr;
  if (file == nullptr) return {EXIT_OPEN_FAILED, OPEN_FAILED_TEXT, 0};
  const journal_place journal{
      &files, journal_path(full_name, journal_name, sizeof journal_name) ? journal_name : nullptr,
      name_in_folder(full_name)};
  // A journal left by a run cut short puts the file back before it is read.
  recovery_result recovery = journal.path != nullptr
                                 ? recover_journal(files, *file, journal.name, journal.path)
                                 : RECOVERY_DONE;
  if (recovery != RECOVERY_DONE) {
    file->close();
    return {recovery == RECOVERY_READ_FAILED ? EXIT_BAD_EVENT_FILE : EXIT_WRITE_FAILED,
            recovery == RECOVERY_READ_FAILED ? READ_FAILED_TEXT : WRITE_FAILED_TEXT, 0};
  }
  event_stream stream{};
  stream.file = file;
  load_result load = load_events(stream, events);
  if (load.status != LOAD_DONE) {
    file->close();
    return refusal(load);
  }
  roll_dates(events);
  bool stored = store_events(stream, events, journal);
  if (!file->close() || !stored) return {EXIT_WRITE_FAILED, WRITE_FAILED_TEXT, 0};
  return {EXIT_NORMAL, NORMAL_EXIT_TEXT, 0};
}

void end_run(const run_result& result) {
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
