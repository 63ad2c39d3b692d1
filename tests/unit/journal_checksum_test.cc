// The journal's checksum: every bit counts, and the processor's
// instruction gives what the tables give.
#include "roller/rollback_journal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "roller/crc32c.h"
#include "unit/journal_cases.h"

namespace {

std::uint32_t checksum_of(const std::string& data, std::uint32_t seed = 0) {
  journal_checksum sum(seed);
  sum.add(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return sum.result();
}

// The checksum is CRC-32C: the same however the bytes are cut, and every
// bit of it answers to every bit of the input and of the seed.
TEST(JournalChecksum, EveryBitCounts) {
  EXPECT_EQ(checksum_of("123456789"), 0xE3069283u);
  std::string data;
  for (int i = 0; i < 96; ++i) data += static_cast<char>(i * 7 + i / 13);
  const std::uint32_t whole = checksum_of(data);
  for (std::size_t cut : {1u, 3u, 8u, 13u, 95u}) {
    journal_checksum pieces;
    for (std::size_t at = 0; at < data.size(); at += cut)
      pieces.add(reinterpret_cast<const unsigned char*>(data.data()) + at,
                 std::min(cut, data.size() - at));
    EXPECT_EQ(pieces.result(), whole) << cut;
  }
  std::uint32_t flipped_bits = 0;
  for (std::size_t bit = 0; bit < data.size() * 8; ++bit) {
    std::string changed = data;
    changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << bit % 8));
    std::uint32_t other = checksum_of(changed);
    EXPECT_NE(other, whole) << "bit " << bit;
    flipped_bits |= other ^ whole;
  }
  EXPECT_EQ(flipped_bits, 0xFFFFFFFFu);
  // Changes in the high bits of two words no longer cancel out.
  std::string two = data;
  two[3] = static_cast<char>(two[3] ^ 0x80);
  two[11] = static_cast<char>(two[11] ^ 0x80);
  EXPECT_NE(checksum_of(two), whole);
  EXPECT_NE(checksum_of(data + '\0'), whole) << "a trailing zero byte";
  EXPECT_NE(checksum_of(data, 1), whole) << "the seed";
}

// The instruction's routine takes eight bytes a step from an eight-byte
// boundary, and blocks of three strands of 4 KiB side by side: every
// length around those steps and blocks, from every alignment and through
// any cut, gives what the tables give.
TEST(JournalChecksum, InstructionAndTablesAgree) {
  if (!crc32c_by_instruction()) GTEST_SKIP() << "no crc32 instruction on this processor or build";
  std::mt19937 random(20261225);
  alignas(8) static unsigned char data[4 * 12288 + 8];
  for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
  const std::size_t lengths[] = {0,    1,    2,     3,     4,     5,     7,         8,
                                 9,    15,   16,    17,    31,    63,    64,        65,
                                 1000, 4099, 12287, 12288, 12289, 12295, 2 * 12288, 4 * 12288};
  for (std::size_t length : lengths) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      for (std::uint32_t state : {0xFFFFFFFFu, 0u, static_cast<std::uint32_t>(random())}) {
        const unsigned char* at = data + offset;
        const std::uint32_t by_table = crc32c_add_by_table(state, at, length);
        EXPECT_EQ(crc32c_add(state, at, length), by_table)
            << "length " << length << ", offset " << offset << ", state " << state;
        const std::size_t cut = length / 3;
        EXPECT_EQ(crc32c_add(crc32c_add(state, at, cut), at + cut, length - cut), by_table)
            << "length " << length << ", offset " << offset << ", cut at " << cut;
      }
    }
  }
  {
    tables_forced forced;
    EXPECT_FALSE(crc32c_by_instruction());
  }
  EXPECT_TRUE(crc32c_by_instruction());
}

}  // namespace
