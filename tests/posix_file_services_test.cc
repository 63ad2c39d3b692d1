// The POSIX file services on files in a scratch folder.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/posix/posix_file_services.h"
#include "program_runner.h"

namespace {

// Makes a journal beside a file of mode mode, whatever the umask, and
// checks that it takes the file's permission bits and that a later run
// trusts it.
void expect_journal_keeps(mode_t mode) {
  const mode_t mask = umask(022);
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), "");
  ASSERT_EQ(chmod(folder.path("WEEK.evt").c_str(), mode), 0);
  posix_file_system files;
  static locked_file locked;
  const std::string event = folder.path("WEEK.evt");
  ASSERT_TRUE(files.open_locked(event.c_str(), locked)) << std::oct << mode;
  EXPECT_EQ(std::string(locked.full_name), event);
  const std::string journal = folder.path("WEEK.evt-journal");
  disk_file* made = files.create_new(journal.c_str(), locked);
  ASSERT_NE(made, nullptr) << std::oct << mode;
  struct stat status {};
  ASSERT_EQ(stat(journal.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, mode) << std::oct << mode;
  // Made by the runner alone, it is trusted when found.
  made->close();
  disk_file* found = nullptr;
  EXPECT_EQ(files.open_existing(journal.c_str(), locked, found), FILE_FOUND) << std::oct << mode;
  if (found != nullptr) found->close();
  locked.file->close();
  umask(mask);
}

// A journal a run makes takes the event file's permission bits and group,
// so that whoever may write the file may write the journal and no one
// else, and every later run trusts it.
TEST(PosixFileServices, NewJournalKeepsTheFilesReaders) {
  for (mode_t mode : {0600, 0640, 0664, 0666}) expect_journal_keeps(mode);
}

// Only the superuser opens a file that no one may write for writing: its
// journal may not be written either.
TEST(PosixFileServices, ReadOnlyFilesJournalIsReadOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to open a file of mode 0444 for writing";
  expect_journal_keeps(0444);
}

// A write that the file-size limit cuts short goes on from where it
// stopped: the bytes below the limit land in place, and the write fails
// at the limit rather than writing the rest over them.
TEST(PosixFileServices, ShortWriteGoesOnWhereItStopped) {
  scratch_folder folder;
  const std::string event = folder.path("WEEK.evt");
  write_file(event, "");
  std::string data(3000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  posix_file_system files;
  static locked_file locked;
  ASSERT_TRUE(files.open_locked(event.c_str(), locked));
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Past the limit a write fails with EFBIG, not with the signal.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool written = locked.file->write_at(data.data(), data.size(), 0);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  locked.file->close();
  EXPECT_FALSE(written) << "a write past the file-size limit succeeded";
  EXPECT_EQ(read_file(event), data.substr(0, 1000));
}

}  // namespace
