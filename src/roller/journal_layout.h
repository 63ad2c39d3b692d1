// The rollback journal as it lies on disk. Every number is stored least
// significant byte first.
//
//   0   8  mark, "DAYTURNJ"
//   8   1  format version; every byte after it is the version's own
//   9   1  state: 0 while it can put the file back, 1 once retired
//   10  2  bytes of the event file's name, 1 to 1024
//   12  4  zero
//   16  8  nonce, whose first four bytes seed the checksum
//   24  8  the event file's original length
//   32  8  head: the saved bytes from offset 0 to head
//   40  8  tail: the saved bytes from tail to the length
//   48  16 zero
//   64     the event file's name within its folder, then the saved head,
//          then the saved tail, then a CRC-32C of everything before it
//
// A retired journal is its mark, its version and the retired state, every
// other byte of the header zero, and nothing after the header where the
// file could be cut: it undoes nothing and names no file. So does a file
// of zero bytes only, or an empty one, which is what a power loss can
// leave of a journal whose name reached storage before its bytes.
#ifndef DAYTURN_ROLLER_JOURNAL_LAYOUT_H
#define DAYTURN_ROLLER_JOURNAL_LAYOUT_H

#include <cstddef>

inline constexpr std::size_t JOURNAL_HEADER_SIZE = 64;
inline constexpr char JOURNAL_MARK[8] = {'D', 'A', 'Y', 'T', 'U', 'R', 'N', 'J'};
inline constexpr unsigned char JOURNAL_VERSION = 1;

inline constexpr std::size_t JOURNAL_VERSION_AT = 8;
inline constexpr std::size_t JOURNAL_STATE_AT = 9;
inline constexpr unsigned char JOURNAL_LIVE = 0;
inline constexpr unsigned char JOURNAL_RETIRED = 1;
inline constexpr std::size_t JOURNAL_NAME_LENGTH_AT = 10;
inline constexpr std::size_t JOURNAL_NAME_LENGTH_SIZE = 2;
inline constexpr std::size_t JOURNAL_NONCE_AT = 16;
inline constexpr std::size_t JOURNAL_NONCE_SIZE = 8;
inline constexpr std::size_t JOURNAL_SEED_SIZE = 4;
inline constexpr std::size_t JOURNAL_LENGTH_AT = 24;
inline constexpr std::size_t JOURNAL_HEAD_AT = 32;
inline constexpr std::size_t JOURNAL_TAIL_AT = 40;
inline constexpr std::size_t JOURNAL_OFFSET_SIZE = 8;
static_assert(JOURNAL_TAIL_AT + JOURNAL_OFFSET_SIZE <= JOURNAL_HEADER_SIZE,
              "the fields fit the header");

// The checksum behind the saved bytes.
inline constexpr std::size_t JOURNAL_TRAILER_SIZE = 4;

#endif
