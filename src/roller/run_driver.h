// The run: command line, event file, load, roll, store, closing message.
#ifndef DAYTURN_ROLLER_RUN_DRIVER_H
#define DAYTURN_ROLLER_RUN_DRIVER_H

#include <cstddef>

#include "roller/file_services.h"

inline constexpr int EXIT_NORMAL = 0;
inline constexpr int EXIT_USAGE = 1;
inline constexpr int EXIT_OPEN_FAILED = 2;
inline constexpr int EXIT_BAD_EVENT_FILE = 3;
inline constexpr int EXIT_WRITE_FAILED = 4;

// The event file's name with its extension and terminator.
inline constexpr std::size_t EVENT_PATH_SIZE = 128;
inline constexpr char EVENT_EXTENSION[] = ".evt";

inline constexpr std::size_t RUN_MESSAGE_SIZE = 1024;

// How a run ends: the exit status and the text shown on standard output.
struct run_result {
  int status;
  char message[RUN_MESSAGE_SIZE];
};

// Completes name into path, adding the extension when name holds no '.';
// returns false when the completed name does not fit.
bool build_event_path(const char* name, char (&path)[EVENT_PATH_SIZE]);

// Runs dayturn on the command line through disk and tells how it ended.
// The reports of the date pass go to standard output on the way.
run_result run_dayturn(file_services& disk, int argc, const char* const* argv);

// Prints text and a line end on standard output and ends the process with
// status, writing out buffered output and closing whatever is open.
[[noreturn]] void quit_with_message(int status, const char* text);

#endif
