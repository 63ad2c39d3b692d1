// HOLE.COM, a test program for DOS: runs a .COM program in a memory block
// of a chosen size and tells what the program did to the memory around it.
//
//   HOLE bytes from fail program [tail]
//
// HOLE takes every free block, then leaves free a block of bytes (a
// multiple of 16) for the program, with a small one below it for the copy
// of the environment that DOS makes first, and keeps the block above it.
// DOS loads a .COM program into the largest free block: the one of bytes.
// Both that block and the one above are filled with a known byte before
// the program runs. Afterwards HOLE prints
//
//   EXEC e      DOS's error for the load, 0 when the program ran
//   ABOVE n     bytes of the block above that changed, in the 64 KiB
//               that the program's segment can reach, but for the six
//               that DOS itself writes at the segment's top
//   CHAIN OK    or CHAIN BROKEN: whether DOS's chain of memory blocks holds
//   STACK n     bytes below the top of the program's stack that changed,
//               counted from the lowest changed byte at or above offset
//               from of the program's segment
//
//   CRITICAL n m a
//               when fail names a DOS function (3Dh, open, or 40h, a
//               write to a file, in decimal): the n calls of it that met
//               a disk error, the m of them whose int 24h handler was the
//               program's own, and the last handler's answer
//
// fail is the function in its low byte; a second byte (fail + 256 * e)
// makes every call of the function fail with error e at once, the handler
// not asked; 65536 added makes HOLE refuse, as MS-DOS does, to remove a
// file marked read-only or to open one for writing.
//
// and ends with the program's status.
#include <cstdint>

#include "exec.h"
#include "platform/dos/dos_calls.h"

extern "C" int printf(const char* pattern, ...);
extern "C" [[noreturn]] void exit(int status);

// The command tail: its length, its text and a CR.
extern "C" const unsigned char __psp_tail[];

// The int 21h hook of hole_hook.S and what it counts.
extern "C" void critical_hook();
extern "C" std::uint8_t hook_function, hook_answer, hook_error, hook_strict;
extern "C" std::uint16_t hook_program, hook_count, hook_own, hook_previous[2];

namespace {

constexpr std::uint8_t FILL = 0xA5;
// Paragraphs of the block DOS copies the environment into.
constexpr std::uint16_t ENVIRONMENT_ROOM = 0x40;
// HOLE keeps the first 64 KiB of its own block: its stack is at the top.
constexpr std::uint16_t OWN_PARAGRAPHS = 0x1000;

std::uint8_t far_byte(std::uint16_t segment, std::uint32_t offset) {
  std::uint8_t value;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(offset));
  return value;
}

void set_far_byte(std::uint16_t segment, std::uint32_t offset, std::uint8_t value) {
  asm volatile("movw %0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(segment), "r"(offset), "q"(value) : "memory");
}

std::uint16_t far_word(std::uint16_t segment, std::uint32_t offset) {
  return static_cast<std::uint16_t>(far_byte(segment, offset) | far_byte(segment, offset + 1) << 8);
}

// Allocates paragraphs; returns the block's segment, or 0 with the
// largest free block's size in largest.
std::uint16_t allocate(std::uint16_t paragraphs, std::uint16_t& largest) {
  dos_registers r{0x4800, paragraphs, 0, 0, 0, 0};
  if (dos_call(r)) return r.ax;
  largest = r.bx;
  return 0;
}

void fill(std::uint16_t segment, std::uint16_t paragraphs) {
  for (std::uint16_t p = 0; p < paragraphs; ++p)
    for (std::uint32_t i = 0; i < 16; ++i) set_far_byte(static_cast<std::uint16_t>(segment + p), i, FILL);
}

// Counts the bytes of the paragraphs at segment that changed, but for
// those from offset skip_from to skip_to of segment skip.
std::uint32_t changed(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t skip,
                      std::uint32_t skip_from, std::uint32_t skip_to) {
  std::uint32_t count = 0;
  for (std::uint16_t p = 0; p < paragraphs; ++p) {
    for (std::uint32_t i = 0; i < 16; ++i) {
      std::uint32_t at = (static_cast<std::uint32_t>(segment + p - skip) << 4) + i;
      if (at >= skip_from && at < skip_to) continue;
      count += far_byte(static_cast<std::uint16_t>(segment + p), i) != FILL;
    }
  }
  return count;
}

// Walks DOS's chain of memory control blocks from the first to the last.
bool chain_holds() {
  std::uint16_t list_segment, list_offset = 0;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
               : "=r"(list_segment), "+b"(list_offset)
               : "a"(static_cast<std::uint16_t>(0x5200))
               : "memory", "cc");
  std::uint16_t block = far_word(list_segment, static_cast<std::uint16_t>(list_offset - 2));
  for (int steps = 0; steps < 1000; ++steps) {
    std::uint8_t mark = far_byte(block, 0);
    if (mark == 'Z') return true;
    if (mark != 'M') return false;
    block = static_cast<std::uint16_t>(block + far_word(block, 3) + 1);
  }
  return false;
}

// Reads a decimal number at text; moves text past it.
std::uint32_t number(const unsigned char*& text) {
  std::uint32_t value = 0;
  while (*text == ' ') ++text;
  while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  return value;
}

}  // namespace

extern "C" [[noreturn]] void dos_main() {
  const unsigned char* text = __psp_tail + 1;
  std::uint32_t bytes = number(text);
  std::uint32_t from = number(text);
  std::uint32_t fail = number(text);
  while (*text == ' ') ++text;
  static char program[128];
  int length = 0;
  while (*text != ' ' && *text != '\r') program[length++] = static_cast<char>(*text++);
  // The rest of the tail, from its blank, is the program's tail.
  static unsigned char tail[128];
  std::uint8_t tail_length = 0;
  while (*text != '\r') tail[1 + tail_length++] = *text++;
  tail[0] = tail_length;
  tail[1 + tail_length] = '\r';

  std::uint16_t self = own_segment();
  if (!block_call(0x4A00, self, OWN_PARAGRAPHS)) {
    printf("CANNOT SHRINK\n");
    exit(255);
  }
  // Every free block is taken, so that the program's is the only large
  // one; the first is the largest.
  std::uint16_t largest = 0xFFFF, first = 0, first_size = 0;
  for (int i = 0; i < 32; ++i) {
    std::uint16_t size = 0;
    allocate(0xFFFF, size);
    if (size == 0) break;
    std::uint16_t block = allocate(size, largest);
    if (i == 0) {
      first = block;
      first_size = size;
    }
  }
  const std::uint16_t hole = static_cast<std::uint16_t>(bytes / 16);
  if (first_size < ENVIRONMENT_ROOM + hole + OWN_PARAGRAPHS + 2) {
    printf("NO ROOM FOR THE HOLE\n");
    exit(255);
  }
  block_call(0x4900, first, 0);
  std::uint16_t environment = allocate(ENVIRONMENT_ROOM, largest);
  // A kept paragraph between the two free blocks, so that DOS does not
  // join them.
  allocate(1, largest);
  std::uint16_t program_block = allocate(hole, largest);
  allocate(0xFFFF, largest);
  std::uint16_t above = allocate(largest, largest);
  // The program reaches no farther than its segment's end.
  const std::uint16_t above_size = OWN_PARAGRAPHS;
  fill(program_block, hole);
  fill(above, above_size);
  block_call(0x4900, environment, 0);
  block_call(0x4900, program_block, 0);

  if (fail != 0) {
    hook_function = static_cast<std::uint8_t>(fail);
    hook_error = static_cast<std::uint8_t>(fail >> 8);
    hook_strict = static_cast<std::uint8_t>(fail >> 16 & 1);
    hook_program = program_block;
    std::uint16_t old_offset = 0, old_segment;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
                 : "=r"(old_segment), "+b"(old_offset)
                 : "a"(static_cast<std::uint16_t>(0x3521))
                 : "memory", "cc");
    hook_previous[0] = old_offset;
    hook_previous[1] = old_segment;
    dos_registers set{0x2521, 0, 0, offset_of(reinterpret_cast<const void*>(&critical_hook)), 0, 0};
    dos_call(set);
  }
  exec_block block{0, offset_of(tail), self, 0x5C, self, 0x6C, self};
  std::uint16_t error = exec(program, block);
  if (fail != 0) {
    std::uint16_t segment = hook_previous[1];
    dos_registers put_back{0x2521, 0, 0, hook_previous[0], 0, 0};
    asm volatile("pushw %%ds\n\tmovw %[segment], %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(put_back.ax), "+d"(put_back.dx)
                 : [segment] "r"(segment)
                 : "memory", "cc");
  }
  int status = error == 0 ? child_status() : 255;

  // The program's segment is its PSP's, which follows its block's header.
  std::uint16_t segment = program_block;
  std::uint32_t top = bytes < 0x10000 ? bytes : 0x10000;
  std::uint32_t lowest = top;
  for (std::uint32_t at = top; at-- > from;)
    if (far_byte(segment, at) != FILL) lowest = at;
  // Before the program's first instruction, DOS puts a return word at
  // FFFEh of its segment and, in DOSBox, the program's entry address
  // below it, where the block ends or not: those bytes are not the
  // program's doing.
  std::uint32_t above_changed = changed(above, above_size, segment, 0xFFFA, 0x10000);
  printf("EXEC %d\nABOVE %d\nCHAIN %s\nSTACK %d\n", error, static_cast<int>(above_changed),
         chain_holds() ? "OK" : "BROKEN", static_cast<int>(top - lowest));
  if (fail != 0) printf("CRITICAL %d %d %d\n", hook_count, hook_own, hook_answer);
  exit(status);
}
