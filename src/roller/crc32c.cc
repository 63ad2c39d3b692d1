#include "roller/crc32c.h"

#include <cstring>

#ifdef DAYTURN_CRC32C_X86_64
#include <cpuid.h>
#include <nmmintrin.h>
#endif

namespace {

// The reflected CRC-32C polynomial.
constexpr std::uint32_t CRC32C = 0x82F63B78u;

// Bytes the table routine takes a step, each with a table of its own. A
// platform with little memory builds with one.
#ifndef DAYTURN_CRC_SLICES
#define DAYTURN_CRC_SLICES 8
#endif
constexpr int CRC_SLICES = DAYTURN_CRC_SLICES;
static_assert(CRC_SLICES == 1 || CRC_SLICES == 8, "the checksum takes 1 or 8 bytes a step");

// Returns the remainder tables, made on first use: table k holds the
// remainder of each byte followed by k zero bytes.
const std::uint32_t (*crc_tables())[256] {
  static std::uint32_t tables[CRC_SLICES][256];
  if (tables[0][1] == 0) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i;
      for (int bit = 0; bit < 8; ++bit) r = r >> 1 ^ (r & 1 ? CRC32C : 0);
      tables[0][i] = r;
    }
    for (int k = 1; k < CRC_SLICES; ++k) {
      for (int i = 0; i < 256; ++i)
        tables[k][i] = tables[k - 1][i] >> 8 ^ tables[0][tables[k - 1][i] & 0xFF];
    }
  }
  return tables;
}

#ifdef DAYTURN_CRC32C_X86_64
// Returns true when the processor has SSE4.2, and with it crc32.
bool processor_has_crc32() {
  unsigned int a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSE4_2) != 0;
}

// Returns the eight bytes at data.
std::uint64_t word_at(const unsigned char* data) {
  std::uint64_t word;
  std::memcpy(&word, data, sizeof word);
  return word;
}

// The instruction takes three cycles to give its result and can start one
// each cycle: three strands of STRAND bytes each, run side by side, keep
// it busy. Their remainders are then joined: the remainder of a stream
// is linear in the state it starts from, so the first strand's is carried
// past the two after it, the second's past the third, by tables.
constexpr std::size_t STRAND = 4096;

// Tables that carry a remainder past zero bytes: shift[0] past STRAND,
// shift[1] past 2 * STRAND, each four tables of a byte of the remainder.
std::uint32_t shift[2][4][256];
bool shift_made = false;

__attribute__((target("sse4.2"))) void make_shift_tables() {
  for (int which = 0; which < 2; ++which) {
    std::uint32_t past_zeros[32];  // each bit of the remainder carried
    for (int bit = 0; bit < 32; ++bit) {
      std::uint64_t r = std::uint64_t{1} << bit;
      for (std::size_t i = 0; i < STRAND * (which + 1); i += 8) r = _mm_crc32_u64(r, 0);
      past_zeros[bit] = static_cast<std::uint32_t>(r);
    }
    for (int k = 0; k < 4; ++k) {
      for (int byte = 0; byte < 256; ++byte) {
        std::uint32_t r = 0;
        for (int bit = 0; bit < 8; ++bit)
          if (byte >> bit & 1) r ^= past_zeros[8 * k + bit];
        shift[which][k][byte] = r;
      }
    }
  }
  shift_made = true;
}

// Returns remainder r carried past the zero bytes of table t.
std::uint32_t carried(std::uint32_t r, const std::uint32_t (&t)[4][256]) {
  return t[0][r & 0xFF] ^ t[1][r >> 8 & 0xFF] ^ t[2][r >> 16 & 0xFF] ^ t[3][r >> 24];
}

// The instruction's routine: eight bytes a step, three strands at a time
// while the bytes last, then one; the bytes before the first eight-byte
// boundary and after the last one a byte at a time.
__attribute__((target("sse4.2"))) std::uint32_t add_by_instruction(std::uint32_t state,
                                                                    const unsigned char* data,
                                                                    std::size_t length) {
  for (; length > 0 && reinterpret_cast<std::uintptr_t>(data) % 8 != 0; ++data, --length)
    state = _mm_crc32_u8(state, *data);
  if (length >= 3 * STRAND && !shift_made) make_shift_tables();
  for (; length >= 3 * STRAND; data += 3 * STRAND, length -= 3 * STRAND) {
    std::uint64_t a = state, b = 0, c = 0;
    for (std::size_t i = 0; i < STRAND; i += 8) {
      a = _mm_crc32_u64(a, word_at(data + i));
      b = _mm_crc32_u64(b, word_at(data + STRAND + i));
      c = _mm_crc32_u64(c, word_at(data + 2 * STRAND + i));
    }
    state = carried(static_cast<std::uint32_t>(a), shift[1]) ^
            carried(static_cast<std::uint32_t>(b), shift[0]) ^ static_cast<std::uint32_t>(c);
  }
  std::uint64_t wide = state;
  for (; length >= 8; data += 8, length -= 8) wide = _mm_crc32_u64(wide, word_at(data));
  state = static_cast<std::uint32_t>(wide);
  for (; length > 0; ++data, --length) state = _mm_crc32_u8(state, *data);
  return state;
}

// Whether the instruction may be used, and whether it is there: 0 not
// yet looked for, 1 there, 2 not there.
bool instruction_allowed = true;
int instruction_found = 0;
#endif

}  // namespace

std::uint32_t crc32c_add_by_table(std::uint32_t state, const unsigned char* data,
                                  std::size_t length) {
  const std::uint32_t(*t)[256] = crc_tables();
  std::uint32_t r = state;
  if constexpr (CRC_SLICES == 8) {
    for (; length >= 8; data += 8, length -= 8) {
      r ^= static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
           static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
      r = t[7][r & 0xFF] ^ t[6][r >> 8 & 0xFF] ^ t[5][r >> 16 & 0xFF] ^ t[4][r >> 24] ^
          t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
  }
  for (; length > 0; ++data, --length) r = r >> 8 ^ t[0][(r ^ *data) & 0xFF];
  return r;
}

bool crc32c_by_instruction() {
#ifdef DAYTURN_CRC32C_X86_64
  if (instruction_found == 0) instruction_found = processor_has_crc32() ? 1 : 2;
  return instruction_allowed && instruction_found == 1;
#else
  return false;
#endif
}

void crc32c_allow_instruction(bool use) {
#ifdef DAYTURN_CRC32C_X86_64
  instruction_allowed = use;
#else
  static_cast<void>(use);
#endif
}

std::uint32_t crc32c_add(std::uint32_t state, const unsigned char* data, std::size_t length) {
#ifdef DAYTURN_CRC32C_X86_64
  if (crc32c_by_instruction()) return add_by_instruction(state, data, length);
#endif
  return crc32c_add_by_table(state, data, length);
}
