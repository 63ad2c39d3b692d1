// The DOS services of int 21h that dayturn uses, one inline function each.
#ifndef DAYTURN_PLATFORM_DOS_DOS_CALLS_H
#define DAYTURN_PLATFORM_DOS_DOS_CALLS_H

#include <cstdint>

// The registers an int 21h call reads and sets.
struct dos_registers {
  std::uint16_t ax, bx, cx, dx, si, di;
};

// Calls int 21h with registers, which get what it returns; returns false
// when DOS sets the carry flag, with the error code in ax.
inline bool dos_call(dos_registers& r) {
  std::uint8_t failed;
  asm volatile("int $0x21\n\tsetc %b6"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
                 "=qm"(failed)
               :
               : "memory", "cc");
  return !failed;
}

// Returns a pointer's offset in the program's one segment.
inline std::uint16_t offset_of(const void* data) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(data));
}

// Writes length bytes to handle; returns the count written, or -1.
inline int dos_write(std::uint16_t handle, const void* data, std::uint16_t length) {
  dos_registers r{0x4000, handle, length, offset_of(data), 0, 0};
  return dos_call(r) ? r.ax : -1;
}

// Ends the program with status, which is what ERRORLEVEL reads.
[[noreturn]] inline void dos_exit(int status) {
  dos_registers r{static_cast<std::uint16_t>(0x4C00 | (status & 0xFF)), 0, 0, 0, 0, 0};
  dos_call(r);
  __builtin_unreachable();
}

#endif
