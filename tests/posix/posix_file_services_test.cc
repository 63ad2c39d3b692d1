// The POSIX file services on files in a scratch folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "platform/posix/posix_file_services.h"
#include "support/program_runner.h"

namespace {

// Returns how many descriptors of this process lead to the file at path.
int descriptors_of(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return 0;
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    struct stat status {};
    if (stat(entry.path().c_str(), &status) == 0 && status.st_dev == file.st_dev &&
        status.st_ino == file.st_ino)
      ++count;
  }
  return count;
}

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

// The facts of the event file are those it has once its lock is held:
// another run, which the lock waited for, may have changed them.
TEST(PosixFileServices, FactsAreReadUnderTheLock) {
  scratch_folder folder;
  const std::string event = folder.path("WEEK.evt");
  write_file(event, std::string(1000, 'a'));
  ASSERT_EQ(chmod(event.c_str(), 0600), 0);
  const int held = open(event.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  posix_file_system files;
  static locked_file locked;
  bool opened = false;
  std::thread waiting([&] { opened = files.open_locked(event.c_str(), locked); });
  // The run's open is made and its lock waited for once a descriptor of
  // this process beyond held leads to the file.
  for (int i = 0; i < 2000 && descriptors_of(event) < 2; ++i) usleep(1000);
  ASSERT_EQ(descriptors_of(event), 2) << "the open never came";
  ASSERT_EQ(ftruncate(held, 10), 0);
  ASSERT_EQ(fchmod(held, 0640), 0);
  ASSERT_EQ(link(event.c_str(), folder.path("OTHER.evt").c_str()), 0);
  close(held);
  waiting.join();
  ASSERT_TRUE(opened);
  EXPECT_EQ(locked.file->size(), 10);
  EXPECT_EQ(locked.permissions, 0640u);
  EXPECT_EQ(locked.links, 2u);
  locked.file->close();
}

// At a journal's name too long for its folder nothing can be: that is
// no name at all, not one that cannot be read.
TEST(PosixFileServices, NameTooLongForTheFolderHoldsNothing) {
  scratch_folder folder;
  const std::string event = folder.path("WEEK.evt");
  write_file(event, "");
  posix_file_system files;
  static locked_file locked;
  ASSERT_TRUE(files.open_locked(event.c_str(), locked));
  const std::string long_name = folder.path(std::string(300, 'M') + "-journal");
  disk_file* found = nullptr;
  EXPECT_EQ(files.open_existing(long_name.c_str(), locked, found), FILE_ABSENT);
  EXPECT_EQ(found, nullptr);
  locked.file->close();
}

// Mounts a tmpfs of size bytes at path while the object lives.
class small_tmpfs {
 public:
  small_tmpfs(const std::string& path, const char* options) : path_(path) {
    mkdir(path.c_str(), 0755);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    if (!mounted_) why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
  ~small_tmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  small_tmpfs(const small_tmpfs&) = delete;
  small_tmpfs& operator=(const small_tmpfs&) = delete;
  const std::string& why_not() const { return why_not_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_not_;
};

// A rewrite that grows a file past its page and goes without a journal
// (its name leaves none a name that fits), on a full file system: the
// room for the growth is taken first, and when it cannot be, the run
// stops with the file as it was.
TEST(PosixFileServices, FullDiskStopsAGrowthWithoutAJournal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  scratch_folder folder;
  const std::string root = folder.path("small");
  small_tmpfs small(root, "size=256k");
  if (!small.why_not().empty()) GTEST_SKIP() << small.why_not();
  // LF line ends become CR LF: twelve entries of one page grow past it.
  std::string input;
  for (int i = 0; i < 12; ++i) input += "010190\nSHORT\na long line\n";
  input += std::string(4096 - input.size() - 1, 'r') + "\n";
  const std::string name = std::string(251, 'M') + ".evt";
  write_file(root + "/" + name, input);
  ASSERT_EQ(symlink(name.c_str(), (root + "/X.evt").c_str()), 0);
  const int filler = open((root + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(filler, 0);
  const std::string page(4096, 'f');
  while (write(filler, page.data(), page.size()) > 0) {
  }
  close(filler);
  const program_run run = run_dayturn_program(root, {"X"});
  EXPECT_EQ(run.status, 4) << run.errors;
  EXPECT_EQ(read_file(root + "/" + name), input) << run.errors;
  // Nothing was rewritten, so no line says it was: one line, what the file
  // is now.
  EXPECT_EQ(run.errors.find("rewritten without a journal:"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("the file is as it was"), std::string::npos) << run.errors;
}

}  // namespace

namespace {

// The largest size the process may give a file: no limit reads as none,
// and a limit as itself.
TEST(PosixFileServices, SizeLimitFollowsTheFileSizeLimit) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  posix_file_system files;
  rlimit none{RLIM_INFINITY, saved.rlim_max};
  if (saved.rlim_max == RLIM_INFINITY) {
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    EXPECT_EQ(files.size_limit(), std::numeric_limits<file_offset>::max());
  }
  rlimit some{200, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &some), 0);
  EXPECT_EQ(files.size_limit(), 200);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
}

}  // namespace
