// The error stream on Windows. Lines arrive in UTF-8, names and the
// system's own texts in them. A console takes them in UTF-16, which shows
// every character whatever its code page; redirected, a line is written in
// the code page a console shows: the console's output code page where the
// program has a console, else the OEM code page, the one consoles start
// with, so that TYPE, MORE and FIND show and find the names in a log. A
// character that code page lacks becomes '?', never a like one.
#include <windows.h>

#include <cstdio>

#include "roller/diagnostic.h"
#include "roller/file_services.h"

namespace {

// The UTF-16 units of the longest line tell writes, its line end counted.
constexpr int LINE_UNITS = static_cast<int>(ERROR_LINE_SIZE) + 2;

// The most units one WriteConsoleW call is given.
constexpr int CONSOLE_STEP = 8192;

// Writes units of text to the console console; returns false where it
// takes none.
bool write_console(HANDLE console, const wchar_t* text, int units) {
  for (int done = 0; done < units;) {
    int step = units - done < CONSOLE_STEP ? units - done : CONSOLE_STEP;
    // A character of two units is written by one call.
    if (step > 1 && step < units - done && IS_HIGH_SURROGATE(text[done + step - 1])) --step;
    DWORD written = 0;
    if (!WriteConsoleW(console, text + done, static_cast<DWORD>(step), &written, nullptr) ||
        written == 0)
      return false;
    done += static_cast<int>(written);
  }
  return true;
}

}  // namespace

void write_error_line(const char* line) {
  // What standard output holds goes first, so that the two streams keep
  // their order on a terminal.
  std::fflush(stdout);
  static wchar_t wide[LINE_UNITS];
  // Bytes that are no UTF-8 (a line cut short inside a character) become
  // U+FFFD.
  int units = MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, LINE_UNITS - 2);
  if (units == 0) {
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
    return;
  }
  --units;
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error != nullptr && error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode)) {
    wide[units++] = L'\r';
    wide[units++] = L'\n';
    if (write_console(error, wide, units)) return;
    units -= 2;
  }
  UINT page = GetConsoleOutputCP();
  if (page == 0) page = GetOEMCP();
  static char bytes[4 * LINE_UNITS];
  // No character is shown as a like one ('1' for '\u00b9'): a name so
  // shown could be another file's. UTF-8 and UTF-7 take no such flag.
  const DWORD exact = page == CP_UTF8 || page == CP_UTF7 ? 0 : WC_NO_BEST_FIT_CHARS;
  int length = WideCharToMultiByte(page, exact, wide, units, bytes, sizeof bytes, nullptr, nullptr);
  if (length == 0 && exact != 0)
    length = WideCharToMultiByte(page, 0, wide, units, bytes, sizeof bytes, nullptr, nullptr);
  std::fwrite(bytes, 1, static_cast<std::size_t>(length), stderr);
  // The stream is in text mode: the line end is CR LF.
  std::fputc('\n', stderr);
}
