// ERRTO.COM, a test program for DOS: runs a program with its error stream
// (handle 2) sent to a file, which a DOS command line cannot redirect.
//
//   ERRTO file program [tail]
//
// ERRTO ends with the program's status, or 255 when DOS cannot run it.
#include <cstdint>

#include "exec.h"
#include "platform/dos/dos_calls.h"

extern "C" [[noreturn]] void exit(int status);

// The command tail: its length, its text and a CR.
extern "C" const unsigned char __psp_tail[];

namespace {

// Copies the word at text into word; moves text past it.
void take_word(const unsigned char*& text, char (&word)[128]) {
  while (*text == ' ') ++text;
  int length = 0;
  while (*text != ' ' && *text != '\r' && length < 127) word[length++] = static_cast<char>(*text++);
  word[length] = '\0';
}

}  // namespace

extern "C" [[noreturn]] void dos_main() {
  const unsigned char* text = __psp_tail + 1;
  static char file[128], program[128];
  take_word(text, file);
  take_word(text, program);
  // The rest of the tail, from its blank, is the program's tail.
  static unsigned char tail[128];
  std::uint8_t tail_length = 0;
  while (*text != '\r') tail[1 + tail_length++] = *text++;
  tail[0] = tail_length;
  tail[1 + tail_length] = '\r';

  const std::uint16_t self = own_segment();
  // A .COM program holds all memory: the program needs some.
  if (!block_call(0x4A00, self, 0x1000)) exit(255);
  dos_registers created{0x3C00, 0, 0, offset_of(file), 0, 0};
  if (!dos_call(created)) exit(255);
  dos_registers forced{0x4600, created.ax, 2, 0, 0, 0};
  if (!dos_call(forced)) exit(255);
  dos_registers closed{0x3E00, created.ax, 0, 0, 0, 0};
  dos_call(closed);
  exec_block block{0, offset_of(tail), self, 0x5C, self, 0x6C, self};
  exit(exec(program, block) == 0 ? child_status() : 255);
}
