// CRC-32C (Castagnoli), reflected, as the rollback journal's checksum uses
// it. Where the build targets x86-64 the processor's own crc32
// instruction does the work when it has one (SSE4.2), found at the first
// call; every other processor, and DOS, takes bytes through tables. Both
// give the same value for the same bytes.
#ifndef DAYTURN_ROLLER_CRC32C_H
#define DAYTURN_ROLLER_CRC32C_H

#include <cstddef>
#include <cstdint>

// Returns the running remainder state with length bytes at data added:
// the state before the final inversion, which the caller begins with the
// inverted seed and inverts at the end.
std::uint32_t crc32c_add(std::uint32_t state, const unsigned char* data, std::size_t length);

// The same through the tables alone, on every processor.
std::uint32_t crc32c_add_by_table(std::uint32_t state, const unsigned char* data,
                                  std::size_t length);

// Returns true when crc32c_add uses the processor's instruction: built
// for a processor that may have one, found on this one, and not forced
// off.
bool crc32c_by_instruction();

// With use false, crc32c_add takes the tables from now on even where the
// processor has the instruction; with true, it goes back to choosing.
void crc32c_allow_instruction(bool use);

#endif
