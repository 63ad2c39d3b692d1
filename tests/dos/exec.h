// What the DOS test programs share to run another program: their own
// block resized, and function 4B00h, which may change every register but
// CS and IP.
#ifndef DAYTURN_TESTS_DOS_EXEC_H
#define DAYTURN_TESTS_DOS_EXEC_H

#include <cstdint>

#include "platform/dos/dos_calls.h"

// Calls function ax (49h: free, 4Ah: resize to bx paragraphs) on the
// block at segment.
inline bool block_call(std::uint16_t ax, std::uint16_t segment, std::uint16_t bx) {
  std::uint8_t failed;
  asm volatile("pushw %%es\n\tmovw %3, %%es\n\tint $0x21\n\tsetc %2\n\tpopw %%es"
               : "+a"(ax), "+b"(bx), "=qm"(failed)
               : "r"(segment)
               : "memory", "cc");
  return !failed;
}

inline std::uint16_t own_segment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// The parameter block of function 4B00h.
struct [[gnu::packed]] exec_block {
  std::uint16_t environment;
  std::uint16_t tail_offset, tail_segment;
  std::uint16_t fcb1_offset, fcb1_segment;
  std::uint16_t fcb2_offset, fcb2_segment;
};

inline std::uint16_t exec_saved_sp;

// Loads and runs program; returns 0, or DOS's error.
inline std::uint16_t exec(const char* program, exec_block& block) {
  std::uint16_t ax = 0x4B00;
  std::uint32_t dx = offset_of(program), bx = offset_of(&block);
  asm volatile(
      "pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\t"
      "movw %%sp, %[saved]\n\t"
      "int $0x21\n\t"
      "movw %%cs, %%bx\n\tmovw %%bx, %%ss\n\tmovw %%cs:%[saved], %%sp\n\t"
      "movzwl %%sp, %%esp\n\t"
      "popw %%es\n\tpopw %%ds\n\tpopl %%ebp\n\t"
      "jc 1f\n\txorw %%ax, %%ax\n1:"
      : "+a"(ax), "+d"(dx), "+b"(bx), [saved] "=m"(exec_saved_sp)
      : "m"(block)
      : "ecx", "esi", "edi", "memory", "cc");
  return ax;
}

// Returns the status of the program that exec ran last.
inline int child_status() {
  dos_registers r{0x4D00, 0, 0, 0, 0, 0};
  dos_call(r);
  return r.ax & 0xFF;
}

#endif
