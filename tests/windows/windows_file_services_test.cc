// The Windows file services on files in a scratch folder, under wine or
// Windows: the journal a run makes, as later runs find it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/windows_file_services.h"

namespace {

// A folder of its own under the temporary folder, removed with what it holds.
class scratch {
 public:
  scratch() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    root_ = std::string(base) + "dayturn-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(root_.c_str(), nullptr);
  }
  ~scratch() {
    for (const char* name : {"WEEK.evt", "WEEK.ev~"}) DeleteFileA(path(name).c_str());
    RemoveDirectoryA(root_.c_str());
  }
  std::string path(const char* name) const { return root_ + "\\" + name; }

 private:
  std::string root_;
};

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The journal a run makes has an access list of its own; whatever it lets
// others do, its maker can still find it trusted, zero it and remove it,
// and while the maker holds it another run finds it in use.
TEST(WindowsFileServices, NewJournalIsTheMakersToZeroAndRemove) {
  scratch folder;
  const std::string event = folder.path("WEEK.evt");
  const std::string journal = folder.path("WEEK.ev~");
  HANDLE made_event = CreateFileA(event.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made_event, INVALID_HANDLE_VALUE);
  CloseHandle(made_event);
  windows_file_system files;
  static locked_file locked;
  ASSERT_TRUE(files.open_locked(event.c_str(), locked));
  disk_file* made = files.create_new(journal.c_str(), locked);
  ASSERT_NE(made, nullptr);
  const unsigned char header[16] = {'h', 'e', 'a', 'd'};
  EXPECT_TRUE(made->write_at(header, sizeof header, 0));
  EXPECT_TRUE(made->sync());
  // Held by its maker: left alone by anyone else.
  windows_file_system other;
  disk_file* seen = nullptr;
  EXPECT_EQ(other.open_existing(journal.c_str(), locked, seen), FILE_IN_USE);
  EXPECT_TRUE(made->close());
  disk_file* found = nullptr;
  ASSERT_EQ(files.open_existing(journal.c_str(), locked, found), FILE_FOUND);
  EXPECT_EQ(found->size(), static_cast<file_offset>(sizeof header));
  const unsigned char zeros[16] = {};
  EXPECT_TRUE(found->write_at(zeros, sizeof zeros, 0));
  EXPECT_TRUE(found->sync());
  EXPECT_TRUE(files.remove(*found, journal.c_str()));
  EXPECT_FALSE(exists(journal));
  locked.file->close();
}

}  // namespace
