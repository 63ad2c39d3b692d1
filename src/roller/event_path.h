// The event file's name as the run opens it.
#ifndef DAYTURN_ROLLER_EVENT_PATH_H
#define DAYTURN_ROLLER_EVENT_PATH_H

#include <cstddef>
#include <cstring>

// The event file's name with its extension and terminator: 127 bytes, or
// more where a platform counts the limit in other units (Windows counts
// UTF-16 units, each up to three bytes here) and checks it itself.
#ifndef DAYTURN_EVENT_PATH_SIZE
#define DAYTURN_EVENT_PATH_SIZE 128
#endif
inline constexpr std::size_t EVENT_PATH_SIZE = DAYTURN_EVENT_PATH_SIZE;
inline constexpr char EVENT_EXTENSION[] = ".evt";

// Completes name into path, adding the extension when name holds no '.';
// returns false when the completed name does not fit.
inline bool build_event_path(const char* name, char (&path)[EVENT_PATH_SIZE]) {
  const std::size_t length = std::strlen(name);
  const char* extension = std::strchr(name, '.') ? "" : EVENT_EXTENSION;
  // A name that does not fit is refused whole: cut short, it could name
  // another file.
  if (length + std::strlen(extension) >= EVENT_PATH_SIZE) return false;
  std::memcpy(path, name, length);
  std::strcpy(path + length, extension);
  return true;
}

#endif
