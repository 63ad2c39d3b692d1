// The event file's head read from the file: a read that another program
// cut short ends the file there.
#include <gtest/gtest.h>

#include <string>

#include "roller/file_copy.h"
#include "support/event_runs.h"
#include "support/memory_disk.h"

namespace {

using namespace std::string_literals;

// A file that another program cut short while the run held it (one that
// ignores the lock), below what the head reads: the head ends at the data
// it found, and the size with it, rather than failing on a last byte that
// is gone.
TEST(ReadEventHead, AShortReadEndsTheFileThere) {
  memory_disk disk(entries(12, "010190") + std::string(3000, 'r') + "\x1A");
  disk_file& file = disk.event_file();
  disk.bytes.resize(100);
  event_head head{};
  ASSERT_TRUE(read_event_head(file, head));
  EXPECT_EQ(head.length, 100u);
  EXPECT_EQ(head.file_size, 100);
  EXPECT_EQ(head.data_size, 100);
}

}  // namespace
