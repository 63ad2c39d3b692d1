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
    "  DAYTURN [/N] EVENT             advance the dates in EVENT\n"
    "  DAYTURN /?, /H, -h or --help   show this help\n"
    "  DAYTURN --version              show the version and the licence\n"
    "/N, -n or --dry-run: check and report as a run does, but write nothing.\n"
    "Options come first, /WORD always; after --, EVENT may start with - or /.\n",
    "  5  too little memory for DAYTURN.COM; no file was touched\n"
    "In a batch file, IF ERRORLEVEL n is true for n and above: test 5 first.\n",
    "See DOC\\DAYTURN\\DAYTURN.TXT for the file format and the messages.",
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
  // The tail holds at most 127 characters, so its words, each ended by a
  // NUL, fit one buffer of 128 bytes, and there are at most 64 of them.
  static char words[128];
  static const char* arguments[66];
  arguments[0] = "DAYTURN";
  const unsigned char* text = __psp_tail + 1;
  const unsigned char* end = text + (__psp_tail[0] < 127 ? __psp_tail[0] : 127);
  // The options, the name, then the words after it: the run says they are
  // ignored, naming the first.
  char* word = words;
  int count = 1;
  for (;;) {
    while (text < end && is_blank_character(*text)) ++text;
    if (text >= end || *text == '\r') break;
    arguments[count++] = word;
    text = take_word(text, end, word);
    while (*word != '\0') ++word;
    ++word;
  }
  dos_file_system files;
  end_run(run_dayturn(files, DOS_TEXTS, count, arguments));
}
