// The Windows file services on files in a scratch folder, under wine or
// Windows: the journal a run makes, as later runs find it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    for (const char* name : {"WEEK.evt", "OTHER.evt", "WEEK.evt-journal", "SECOND.evt"})
      DeleteFileA(path(name).c_str());
    RemoveDirectoryA(root_.c_str());
  }
  std::string path(const char* name) const { return root_ + "\\" + name; }

 private:
  std::string root_;
};

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes an empty file at path.
void make_file(const std::string& path) {
  HANDLE made = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE) << path;
  CloseHandle(made);
}

// Opens path as a reader that shares everything would.
HANDLE open_sharing_all(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The journal a run makes has an access list of its own; whatever it lets
// others do, its maker can still find it trusted, zero it and remove it,
// and a reader that holds it keeps neither from happening: a removal the
// file system must put off while the reader holds the file leaves the
// name, and says so.
TEST(WindowsFileServices, NewJournalIsTheMakersToZeroAndRemove) {
  scratch folder;
  const std::string event = folder.path("WEEK.evt");
  const std::string journal = folder.path("WEEK.evt-journal");
  make_file(event);
  windows_file_system files;
  static locked_file locked;
  ASSERT_TRUE(files.open_locked(event.c_str(), locked));
  for (bool reader : {false, true}) {
    disk_file* made = files.create_new(journal.c_str(), locked);
    ASSERT_NE(made, nullptr) << reader;
    const unsigned char header[16] = {'h', 'e', 'a', 'd'};
    EXPECT_TRUE(made->write_at(header, sizeof header, 0));
    EXPECT_TRUE(made->sync());
    EXPECT_TRUE(made->close());
    HANDLE reading = reader ? open_sharing_all(journal) : INVALID_HANDLE_VALUE;
    EXPECT_EQ(reading != INVALID_HANDLE_VALUE, reader);
    disk_file* found = nullptr;
    ASSERT_EQ(files.open_existing(journal.c_str(), locked, found), FILE_FOUND) << reader;
    EXPECT_EQ(found->size(), static_cast<file_offset>(sizeof header));
    const unsigned char zeros[16] = {};
    EXPECT_TRUE(found->write_at(zeros, sizeof zeros, 0));
    EXPECT_TRUE(found->sync());
    const bool removed = files.remove(*found, journal.c_str());
    EXPECT_EQ(removed, !exists(journal)) << reader;
    EXPECT_TRUE(removed || reader);
    if (reading != INVALID_HANDLE_VALUE) CloseHandle(reading);
    if (!removed) {
      // The name still there is taken, not refused, to a new journal.
      EXPECT_EQ(files.create_new(journal.c_str(), locked), nullptr);
      ASSERT_EQ(files.open_existing(journal.c_str(), locked, found), FILE_FOUND);
      EXPECT_TRUE(files.remove(*found, journal.c_str()));
    }
    EXPECT_FALSE(exists(journal)) << reader;
  }
  locked.file->close();
}

// The event file is the one its names lead to, and no other; a failure
// is told in the system's words, without their closing period and line
// end, or in the program's own.
TEST(WindowsFileServices, NamesOfTheEventFileAndFailures) {
  scratch folder;
  const std::string event = folder.path("WEEK.evt");
  make_file(event);
  make_file(folder.path("OTHER.evt"));
  windows_file_system files;
  static locked_file locked;
  EXPECT_FALSE(files.open_locked(folder.path("MISSING.evt").c_str(), locked));
  const std::string missing = files.failure_text();
  EXPECT_FALSE(missing.empty());
  EXPECT_EQ(missing.find_last_of(".\r\n"), std::string::npos) << missing;
  EXPECT_FALSE(files.open_locked("NUL", locked));
  EXPECT_STRNE(files.failure_text(), missing.c_str());
  ASSERT_TRUE(files.open_locked(event.c_str(), locked));
  EXPECT_TRUE(files.names_event(event.c_str(), locked));
  EXPECT_TRUE(files.names_event(folder.path("week.EVT").c_str(), locked));
  EXPECT_FALSE(files.names_event(folder.path("OTHER.evt").c_str(), locked));
  EXPECT_FALSE(files.names_event(folder.path("MISSING.evt").c_str(), locked));
  locked.file->close();
}

// The event file's links are counted once it is locked: a file with a
// second name has two, whose journal its other name would not find.
TEST(WindowsFileServices, LinksOfTheEventFile) {
  scratch folder;
  const std::string event = folder.path("WEEK.evt");
  make_file(event);
  windows_file_system files;
  static locked_file locked;
  for (unsigned long links : {1ul, 2ul}) {
    if (links == 2) {
      ASSERT_TRUE(CreateHardLinkA(folder.path("SECOND.evt").c_str(), event.c_str(), nullptr));
    }
    ASSERT_TRUE(files.open_locked(event.c_str(), locked));
    EXPECT_EQ(locked.links, links);
    locked.file->close();
  }
}

// Full names are shown as Explorer shows them, and get the prefix back
// for the calls, whatever their length; names of other forms stay as they
// are both ways.
TEST(WindowsFileServices, FullNamesShownAndCalled) {
  const struct {
    const wchar_t* given;   // as GetFinalPathNameByHandleW gives it
    const wchar_t* shown;   // as lines show it
    const wchar_t* called;  // as the calls take it
  } cases[] = {
      {L"\\\\?\\Z:\\data\\WEEK.evt", L"Z:\\data\\WEEK.evt", L"\\\\?\\Z:\\data\\WEEK.evt"},
      {L"\\\\?\\c:\\W\u00f6che.evt", L"c:\\W\u00f6che.evt", L"\\\\?\\c:\\W\u00f6che.evt"},
      {L"\\\\?\\UNC\\server\\share\\WEEK.evt", L"\\\\server\\share\\WEEK.evt",
       L"\\\\?\\UNC\\server\\share\\WEEK.evt"},
      // A volume without a drive letter has no shorter name.
      {L"\\\\?\\Volume{0b1c}\\WEEK.evt", L"\\\\?\\Volume{0b1c}\\WEEK.evt",
       L"\\\\?\\Volume{0b1c}\\WEEK.evt"},
      {L"\\\\.\\Z:\\WEEK.evt", L"\\\\.\\Z:\\WEEK.evt", L"\\\\.\\Z:\\WEEK.evt"},
  };
  for (const auto& c : cases) {
    wchar_t shown[64];
    wchar_t called[64];
    ASSERT_TRUE(shown_full_name(c.given, shown, 64)) << c.shown;
    EXPECT_STREQ(shown, c.shown);
    ASSERT_TRUE(prefixed_full_name(shown, called, 64)) << c.shown;
    EXPECT_STREQ(called, c.called);
  }
  // Past 260 units, and up to the buffer's last unit.
  std::wstring deep = L"Z:\\" + std::wstring(300, L'd') + L"\\WEEK.evt";
  std::vector<wchar_t> called(deep.size() + 5);
  ASSERT_TRUE(prefixed_full_name(deep.c_str(), called.data(), called.size()));
  EXPECT_EQ(std::wstring(called.data()), L"\\\\?\\" + deep);
  EXPECT_FALSE(prefixed_full_name(deep.c_str(), called.data(), called.size() - 1));
}

// A journal's full name that, with the prefix, is longer than Windows
// takes names no file: none is found there, and none can be made, which
// is a refusal the rewrite goes on without a journal for, not a failure
// that stops it.
TEST(WindowsFileServices, JournalNameLongerThanWindowsTakes) {
  scratch folder;
  const std::string event = folder.path("WEEK.evt");
  make_file(event);
  windows_file_system files;
  static locked_file locked;
  ASSERT_TRUE(files.open_locked(event.c_str(), locked));
  const std::string journal = "Z:\\" + std::string(32760, 'j') + "-journal";
  disk_file* found = nullptr;
  EXPECT_EQ(files.open_existing(journal.c_str(), locked, found), FILE_ABSENT);
  EXPECT_EQ(files.create_new(journal.c_str(), locked), nullptr);
  EXPECT_EQ(files.last_failure(), FAILURE_REFUSED) << files.failure_text();
  locked.file->close();
}

// Each call that fails records its own failure, whatever failed before
// it: on a handle closed behind the file's back every call fails, and
// each tells the handle's failure, not the device refusal before it.
TEST(WindowsFileServices, EveryFailedCallRecordsItsOwnFailure) {
  scratch folder;
  const std::string event = folder.path("WEEK.evt");
  make_file(event);
  windows_file_system files;
  static locked_file locked;
  ASSERT_TRUE(files.open_locked(event.c_str(), locked));
  windows_file& file = *static_cast<windows_file*>(locked.file);
  ASSERT_TRUE(CloseHandle(file.handle()));
  unsigned char byte = 'x';
  const struct {
    const char* call;
    bool (*fails)(windows_file&, unsigned char&);
  } cases[] = {
      {"read_at", [](windows_file& f, unsigned char& b) { return f.read_at(&b, 1, 0) == -1; }},
      {"write_at", [](windows_file& f, unsigned char& b) { return !f.write_at(&b, 1, 0); }},
      {"truncate", [](windows_file& f, unsigned char&) { return !f.truncate(0); }},
      {"sync", [](windows_file& f, unsigned char&) { return !f.sync(); }},
      {"close", [](windows_file& f, unsigned char&) { return !f.close(); }},
  };
  for (const auto& c : cases) {
    static locked_file other;
    EXPECT_FALSE(files.open_locked("NUL", other));
    const std::string refusal = files.failure_text();
    ASSERT_EQ(files.last_failure(), FAILURE_REFUSED);
    EXPECT_TRUE(c.fails(file, byte)) << c.call;
    EXPECT_EQ(files.last_failure(), FAILURE_OTHER) << c.call;
    EXPECT_NE(files.failure_text(), refusal) << c.call;
  }
}

}  // namespace
