// The run: command line, event file, load, roll, store, closing message.
#ifndef DAYTURN_ROLLER_RUN_DRIVER_H
#define DAYTURN_ROLLER_RUN_DRIVER_H

#include "roller/event_path.h"
#include "roller/file_services.h"

inline constexpr int EXIT_NORMAL = 0;
inline constexpr int EXIT_USAGE = 1;
inline constexpr int EXIT_OPEN_FAILED = 2;
inline constexpr int EXIT_BAD_EVENT_FILE = 3;
inline constexpr int EXIT_WRITE_FAILED = 4;

inline constexpr char NORMAL_EXIT_TEXT[] = "Normal Exit";
inline constexpr char USAGE_TEXT[] = "USAGE: DAYTURN EVENT.EVT";
inline constexpr char OPEN_FAILED_TEXT[] = "ERROR OPENING EVENT FILE";
inline constexpr char READ_FAILED_TEXT[] = "ERROR READING EVENT FILE";
inline constexpr char LINE_TOO_LONG_TEXT[] = "EVENT FILE LINE %d TOO LONG";
inline constexpr char LINE_NOT_TEXT_TEXT[] = "EVENT FILE LINE %d IS NOT TEXT";
inline constexpr char WRITE_FAILED_TEXT[] = "ERROR WRITING EVENT FILE";
// What a dry run ends with in place of "Normal Exit", which would claim a
// write.
inline constexpr char DRY_RUN_TEXT[] = "Dry run: nothing was written";

// Every message a run on an event file can end with, and its status: what
// each platform's manual must name.
struct run_message {
  int status;
  const char* text;
};
inline constexpr run_message RUN_MESSAGES[] = {
    {EXIT_NORMAL, NORMAL_EXIT_TEXT},        {EXIT_USAGE, USAGE_TEXT},
    {EXIT_OPEN_FAILED, OPEN_FAILED_TEXT},   {EXIT_BAD_EVENT_FILE, READ_FAILED_TEXT},
    {EXIT_BAD_EVENT_FILE, LINE_TOO_LONG_TEXT}, {EXIT_BAD_EVENT_FILE, LINE_NOT_TEXT_TEXT},
    {EXIT_WRITE_FAILED, WRITE_FAILED_TEXT}, {EXIT_NORMAL, DRY_RUN_TEXT},
};

// What the program tells its user that differs from one platform to the
// next. Each platform's entry hands its own to the run; the rest of the
// help is the same everywhere.
struct platform_texts {
  // The help's first lines after the usage line: what to type, as the
  // platform's users type it.
  const char* commands;
  // Lines on what the statuses mean on the platform; may be empty.
  const char* status_notes;
  // The help's last line: where the manual is.
  const char* manual;
  // True where a '/' and a '?' or a word of letters is an option, as on DOS
  // and Windows: "/?", "/H" and "/HELP" (in any case) ask for help, "/N"
  // for a dry run, any other is an unknown option and gets the usage line.
  bool slash_help;
  // The line on the error stream after the usage line: where the help is.
  const char* help_hint;
};

// How a run ends: the exit status and the text shown on standard output.
// A text that names a line of the event file holds one %d, for line.
struct run_result {
  int status;
  const char* message;
  int line;
  // A line for the error stream after the message, or nullptr.
  const char* after = nullptr;
};

// What the command line asks for.
enum command_kind {
  COMMAND_RUN,      // roll the event file named
  COMMAND_DRY_RUN,  // an option only: roll nothing, write nothing
  COMMAND_HELP,
  COMMAND_VERSION,
  COMMAND_UNKNOWN,  // an option this program does not know
  COMMAND_USAGE,    // no event file named
};

// The command line as read: what it asks for, and the argument that
// decided it (the event file's name, the option), or argc where none did.
// Options come first; "--" ends them, so that the argument after it is
// the name whatever it looks like.
struct command_line {
  command_kind kind;
  int at;
  bool dry_run;  // -n, --dry-run or /N came before the name
};

// Reads the command line as platform takes options.
command_line read_command_line(const platform_texts& platform, int argc,
                               const char* const* argv);

// Runs dayturn on the command line through files and tells how it ended.
// Of the arguments after the one that decided the run, only the first is
// read, to say that they are ignored: argv must hold that one where there
// are any. A dry run makes the checks and reports of a run and writes
// nothing. The reports of the date pass, and all but the last line of the
// help, go to standard output on the way.
run_result run_dayturn(file_system& files, const platform_texts& platform, int argc,
                       const char* const* argv);

// Prints the message of result, its line filled in, and ends the process
// with its status.
[[noreturn]] void end_run(const run_result& result);

// Prints text and a line end on standard output and ends the process with
// status, writing out buffered output and closing whatever is open.
[[noreturn]] void quit_with_message(int status, const char* text);

#endif
