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

inline constexpr char OPEN_FAILED_TEXT[] = "ERROR OPENING EVENT FILE";

// How a run ends: the exit status and the text shown on standard output.
// A text that names a line of the event file holds one %d, for line.
struct run_result {
  int status;
  const char* message;
  int line;
};

// Runs dayturn on the command line through files and tells how it ended.
// The reports of the date pass go to standard output on the way.
run_result run_dayturn(file_system& files, int argc, const char* const* argv);

// Prints the message of result, its line filled in, and ends the process
// with its status.
[[noreturn]] void end_run(const run_result& result);

// Prints text and a line end on standard output and ends the process with
// status, writing out buffered output and closing whatever is open.
[[noreturn]] void quit_with_message(int status, const char* text);

#endif
