// The DOS services of int 21h that dayturn uses, each by its function
// number, the call itself, a function for each of the two services the
// runtime uses, and the codes DOS answers with. The numbers and codes are
// macros, so that the assembly files use the same names.
#ifndef DAYTURN_PLATFORM_DOS_DOS_CALLS_H
#define DAYTURN_PLATFORM_DOS_DOS_CALLS_H

// Function numbers of int 21h, in AH; what AL or another register selects
// follows.
#define DOS_FN_SET_DTA 0x1A      // DS:DX: where searches put what they find
#define DOS_FN_SET_VECTOR 0x25   // AL: the interrupt
#define DOS_FN_GET_DATE 0x2A
#define DOS_FN_GET_TIME 0x2C
#define DOS_FN_DRIVE_PARAMETERS 0x32  // DL: the drive; DS:BX the drive's table
#define DOS_FN_FREE_SPACE 0x36   // DL: the drive, 0 the current one
#define DOS_FN_OPEN 0x3D         // AL: the access and sharing mode
#define DOS_FN_CLOSE 0x3E
#define DOS_FN_READ 0x3F
#define DOS_FN_WRITE 0x40
#define DOS_FN_DELETE 0x41
#define DOS_FN_SEEK 0x42         // AL: from the start (0) or the end (2)
#define DOS_FN_ATTRIBUTES 0x43   // AL 0: get them, 1: set them from CX
#define DOS_FN_IOCTL 0x44        // AL 0: a handle's device information
#define DOS_FN_EXIT 0x4C         // AL: the status
#define DOS_FN_FIND_FIRST 0x4E   // CX: the attributes searched; found into the DTA
#define DOS_FN_FIND_NEXT 0x4F
#define DOS_FN_CREATE_NEW 0x5B
#define DOS_FN_TRUENAME 0x60
#define DOS_FN_COMMIT 0x68

// Error codes of int 21h, in AX when the carry is set.
#define DOS_INVALID_FUNCTION 0x01  // also: file sharing is not loaded
#define DOS_FILE_NOT_FOUND 0x02
#define DOS_PATH_NOT_FOUND 0x03
#define DOS_TOO_MANY_OPEN_FILES 0x04
#define DOS_ACCESS_DENIED 0x05
#define DOS_INVALID_HANDLE 0x06
#define DOS_INVALID_ACCESS 0x0C    // a sharing mode this DOS does not know
#define DOS_INVALID_DRIVE 0x0F
#define DOS_WRITE_PROTECTED 0x13
#define DOS_NOT_READY 0x15
#define DOS_SHARING_VIOLATION 0x20
#define DOS_LOCK_VIOLATION 0x21
#define DOS_DISK_FULL 0x27
#define DOS_FILE_EXISTS 0x50
#define DOS_FAIL_ON_INT24 0x53     // a disk error that int 24h answered with fail

// Errors of a critical error (int 24h), in the low byte of DI.
#define DOS_CRITICAL_WRITE_PROTECTED 0x00
#define DOS_CRITICAL_NOT_READY 0x02

// Answers of a critical-error handler, in AL.
#define DOS_CRITICAL_IGNORE 0
#define DOS_CRITICAL_RETRY 1
#define DOS_CRITICAL_ABORT 2
#define DOS_CRITICAL_FAIL 3

#ifndef __ASSEMBLER__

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
  dos_registers r{DOS_FN_WRITE << 8, handle, length, offset_of(data), 0, 0};
  return dos_call(r) ? r.ax : -1;
}

// Ends the program with status, which is what ERRORLEVEL reads.
[[noreturn]] inline void dos_exit(int status) {
  dos_registers r{static_cast<std::uint16_t>(DOS_FN_EXIT << 8 | (status & 0xFF)), 0, 0, 0, 0, 0};
  dos_call(r);
  __builtin_unreachable();
}

#endif  // __ASSEMBLER__

#endif
