// The event file's name as the run opens it.
#ifndef DAYTURN_ROLLER_EVENT_PATH_H
#define DAYTURN_ROLLER_EVENT_PATH_H

#include <cstddef>

// The event file's name with its extension and terminator.
inline constexpr std::size_t EVENT_PATH_SIZE = 128;
inline constexpr char EVENT_EXTENSION[] = ".evt";

// Completes name into path, adding the extension when name holds no '.';
// returns false when the completed name does not fit.
bool build_event_path(const char* name, char (&path)[EVENT_PATH_SIZE]);

#endif
