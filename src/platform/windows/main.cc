// dayturn for Windows: the name comes from the wide command line, its
// length counted in UTF-16 units, and goes to the run in UTF-8; standard
// output is in text mode, so every line ends with CR LF.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/windows/windows_file_services.h"
#include "roller/diagnostic.h"
#include "roller/run_driver.h"

namespace {

const platform_texts WINDOWS_TEXTS = {
    "  dayturn [/N] EVENT                   advance the dates in EVENT\n"
    "  dayturn /?, /H, /HELP, -h or --help  show this help\n"
    "  dayturn --version                    show the version and the licence\n"
    "/N, -n or --dry-run: check and report as a run does, but write nothing.\n"
    "Options come first, /WORD always; after --, EVENT may start with - or /.\n",
    "In a batch file, IF ERRORLEVEL n is true for status n and every status\n"
    "above it, so test the highest first; %ERRORLEVEL% is the status itself.\n",
    "See DAYTURN.TXT, beside dayturn.exe, for the file format and the messages.",
    true,
    "Try 'dayturn /?' for more information.",
};

// The longest completed name, in UTF-16 units, as Windows counts a name's
// length; each unit is at most three bytes of UTF-8.
constexpr std::size_t NAME_UNITS_MAX = 127;
static_assert(3 * NAME_UNITS_MAX < EVENT_PATH_SIZE);

// Returns true when name, with ".evt" added where it holds no '.', is at
// most NAME_UNITS_MAX UTF-16 units.
bool fits_name_limit(const wchar_t* name) {
  const std::size_t extension = std::wcschr(name, L'.') ? 0 : sizeof EVENT_EXTENSION - 1;
  return std::wcslen(name) + extension <= NAME_UNITS_MAX;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  static char output[8192];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);
  // Every argument in UTF-8, its invalid units as U+FFFD, in one store: the
  // whole command line is at most 32,767 UTF-16 units, each at most three
  // bytes here. The run reads the options, the name and the first of the
  // arguments after it.
  static char store[3 * 32768 + 4];
  static const char* arguments[32768];
  std::size_t used = 0;
  int count = 0;
  for (; count < argc && count < 32767; ++count) {
    const int made = WideCharToMultiByte(CP_UTF8, 0, argv[count], -1, store + used,
                                         static_cast<int>(sizeof store - used), nullptr, nullptr);
    arguments[count] = made > 0 ? store + used : "?";
    if (made > 0) used += static_cast<std::size_t>(made);
  }
  arguments[count] = nullptr;
  // A name that is not valid UTF-16, or whose completed name is longer
  // than the limit, can name no file the run may open.
  const command_line line = read_command_line(WINDOWS_TEXTS, count, arguments);
  if (line.kind == COMMAND_RUN) {
    static char name[EVENT_PATH_SIZE];
    const wchar_t* wide = argv[line.at];
    if (!fits_name_limit(wide) || WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, name,
                                                      sizeof name, nullptr, nullptr) == 0) {
      tell(arguments[line.at], fits_name_limit(wide) ? NOT_UTF16_TEXT : NAME_TOO_LONG_TEXT);
      end_run({EXIT_OPEN_FAILED, OPEN_FAILED_TEXT, 0});
    }
  }
  windows_file_system files;
  end_run(run_dayturn(files, WINDOWS_TEXTS, count, arguments));
}
