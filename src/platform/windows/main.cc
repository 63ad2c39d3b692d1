// dayturn for Windows: the name comes from the wide command line, in UTF-8
// for the run, and standard output is in text mode, so every line ends
// with CR LF.
#include <windows.h>

#include <cstdio>

#include "platform/windows/windows_file_services.h"
#include "roller/run_driver.h"

namespace {

// A command line holds at most 32767 UTF-16 units, each at most three
// bytes in UTF-8.
char name[3 * 32768];

// A name no event path can hold, which the run refuses before it reaches
// the disk: what a name that is not valid UTF-16 becomes.
char unnameable[EVENT_PATH_SIZE + 1];

}  // namespace

int wmain(int argc, wchar_t** argv) {
  static char output[8192];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);
  const char* arguments[] = {"dayturn", name, nullptr};
  if (argc >= 2 &&
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[1], -1, name, sizeof name,
                          nullptr, nullptr) == 0) {
    for (char& c : unnameable) c = 'x';
    unnameable[EVENT_PATH_SIZE] = '\0';
    arguments[1] = unnameable;
  }
  windows_file_services disk;
  run_result result = run_dayturn(disk, argc < 2 ? argc : 2, arguments);
  quit_with_message(result.status, result.message);
}
