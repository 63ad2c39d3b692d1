// dayturn for DOS: DAYTURN.COM. The name is the first word of the command
// tail in the program segment prefix.
#include "platform/dos/dos_file_services.h"
#include "roller/run_driver.h"

// The command tail: its length, its text and a CR.
extern "C" const unsigned char __psp_tail[];

namespace {

// Returns true for the blanks that separate the words of a command tail.
bool is_blank_character(unsigned char c) { return c == ' ' || c == '\t'; }

const platform_texts DOS_TEXTS = {
    "  DAYTURN EVENT                       advance the dates in EVENT\n"
    "  DAYTURN /?, /H, /HELP, -h or --help show this help\n"
    "  DAYTURN --version                   show the version and the licence\n"
    "A file named -h or --help is reached as .\\-h or .\\--help; /WORD is an option.\n",
    "  5  too little memory for DAYTURN.COM; no file was touched\n"
    "In a batch file, IF ERRORLEVEL n is true for n and above: test 5 first.\n",
    "The manual: DOC\\DAYTURN\\DAYTURN.TXT where DAYTURN.ZIP was unpacked, beside BIN.",
    true,
    "Try 'DAYTURN /?' for more information.",
};

// Copies the word of the command tail at text, up to end, into word;
// returns where the word ends.
const unsigned char* take_word(const unsigned char* text, const unsigned char* end, char* word) {
  std::size_t length = 0;
  for (; text < end && *text != '\r' && !is_blank_character(*text); ++text)
    word[length++] = static_cast<char>(*text);
  word[length] = '\0';
  return text;
}

}  // namespace

extern "C" [[noreturn]] void dos_main() {
  // The tail holds at most 127 characters, so each of its words fits.
  static char name[128];
  static char extra[128];
  const unsigned char* text = __psp_tail + 1;
  const unsigned char* end = text + (__psp_tail[0] < 127 ? __psp_tail[0] : 127);
  // The name, then the words after it: the run says they are ignored,
  // naming the first.
  char* const words[] = {name, extra};
  static char rest[128];
  int count = 1;
  for (int i = 0;; ++i) {
    while (text < end && is_blank_character(*text)) ++text;
    if (text >= end || *text == '\r') break;
    text = take_word(text, end, i < 2 ? words[i] : rest);
    ++count;
  }
  const char* arguments[] = {"DAYTURN", name, extra, nullptr};
  dos_file_system files;
  end_run(run_dayturn(files, DOS_TEXTS, count, arguments));
}
