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
    "  dayturn EVENT                        advance the dates in EVENT\n"
    "  dayturn /?, /H, /HELP, -h or --help  show this help\n"
    "  dayturn --version                    show the version and the licence\n"
    "A file named -h or --help is reached as .\\-h or .\\--help; /WORD is an option.\n",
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
  // A name that is not valid UTF-16, or whose completed name is longer
  // than the limit, can name no file the run may open.
  static char name[EVENT_PATH_SIZE];
  if (argc >= 2 && (!fits_name_limit(argv[1]) ||
                    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[1], -1, name,
                                        sizeof name, nullptr, nullptr) == 0)) {
    // Shown as best it can be: its invalid units become U+FFFD.
    static char shown[4 * EVENT_PATH_SIZE];
    if (WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, shown, sizeof shown, nullptr, nullptr) == 0)
      std::strcpy(shown, "the event file's name");
    tell(shown, fits_name_limit(argv[1]) ? "the name is not valid UTF-16" : "the name is too long");
    end_run({EXIT_OPEN_FAILED, OPEN_FAILED_TEXT, 0});
  }
  // The run reads the arguments after the name only to say that they are
  // ignored: the first of them, and how many there are.
  static char extra[4 * EVENT_PATH_SIZE];
  if (argc >= 3 &&
      WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, extra, sizeof extra, nullptr, nullptr) == 0)
    std::strcpy(extra, "?");
  const char* arguments[] = {"dayturn", name, extra, nullptr};
  windows_file_system files;
  end_run(run_dayturn(files, WINDOWS_TEXTS, argc, arguments));
}
