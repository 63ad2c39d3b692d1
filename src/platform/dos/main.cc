// dayturn for DOS: DAYTURN.COM. The name is the first word of the command
// tail in the program segment prefix.
#include "platform/dos/dos_file_services.h"
#include "roller/run_driver.h"

// The command tail: its length, its text and a CR.
extern "C" unsigned char __psp_tail[];

namespace {

// Returns true for the blanks that separate the words of a command tail.
bool is_blank_character(unsigned char c) { return c == ' ' || c == '\t'; }

const platform_texts DOS_TEXTS = {
    "  DAYTURN [/N] EVENT                  advance the dates in EVENT\n"
    "  DAYTURN /?, /H, /HELP, -h or --help show this help\n"
    "  DAYTURN --version                   show the version and the licence\n"
    "/N, -n or --dry-run: check and report as a run does, but write nothing.\n"
    "Options come first, /WORD always; after --, EVENT may start with - or /.\n",
    "  5  too little memory for DAYTURN.COM; no file was touched\n"
    "In a batch file, IF ERRORLEVEL n is true for n and above: test 5 first.\n",
    "The manual: DOC\\DAYTURN\\DAYTURN.TXT where DAYTURN.ZIP was unpacked, beside BIN.",
    true,
    "Try 'DAYTURN /?' for more information.",
};

}  // namespace

extern "C" [[noreturn]] void dos_main() {
  // Each word of the tail is ended in place, where the blank or the CR
  // after it was: the tail's 127 bytes, up to offset FFh, hold at most 126
  // characters and the CR.
  unsigned char* text = __psp_tail + 1;
  unsigned char* const end = text + (__psp_tail[0] < 126 ? __psp_tail[0] : 126);
  // The options, the name, then the words after it: the run says they are
  // ignored, naming the first. Each word takes two bytes of the tail at
  // the least, so there are at most 63 of them.
  static const char* arguments[64];
  arguments[0] = "DAYTURN";
  int count = 1;
  for (;;) {
    while (text < end && is_blank_character(*text)) ++text;
    if (text >= end || *text == '\r') break;
    arguments[count++] = reinterpret_cast<const char*>(text);
    while (text < end && *text != '\r' && !is_blank_character(*text)) ++text;
    const bool last = text >= end || *text == '\r';
    *text++ = '\0';
    if (last) break;
  }
  dos_file_system files;
  end_run(run_dayturn(files, DOS_TEXTS, count, arguments));
}
