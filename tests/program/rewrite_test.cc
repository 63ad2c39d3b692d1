// The in-place rewrite under real faults: a full file system, a file-size
// limit, a read-only mount, concurrent runs and a large rest.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/event_runs.h"
#include "support/program_runner.h"

namespace {

const char WRITE_ERROR[] = "ERROR WRITING EVENT FILE\n";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Mounts what a test needs and takes it down again; skips the test when
// it does not run as root or the kernel refuses the mount.
class mount_point {
 public:
  explicit mount_point(std::string target) : target_(std::move(target)) {
    mkdir(target_.c_str(), 0755);
  }
  ~mount_point() {
    if (mounted_) umount2(target_.c_str(), MNT_DETACH);
  }
  // Returns an empty text on success, else why the mount failed.
  std::string mount_tmpfs(const char* options) {
    return result(::mount("tmpfs", target_.c_str(), "tmpfs", 0, options));
  }
  std::string bind_read_only(const std::string& source) {
    std::string failed = result(::mount(source.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr));
    if (!failed.empty()) return failed;
    return result(::mount(nullptr, target_.c_str(), nullptr,
                          MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr));
  }
  const std::string& path() const { return target_; }

 private:
  std::string result(int status) {
    if (status == 0) {
      mounted_ = true;
      return {};
    }
    return std::string("mount at ") + target_ + " failed: " + std::strerror(errno);
  }
  std::string target_;
  bool mounted_ = false;
};

// Writes a file at path until its file system is full; returns false when
// it cannot be made.
bool fill_up(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  const std::string page(4096, 'f');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  close(fd);
  return true;
}

#define SKIP_UNLESS_ROOT()                                                   \
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system"

TEST(Rewrite, FullFileSystemLeavesTheFileAsItWas) {
  SKIP_UNLESS_ROOT();
  scratch_folder folder;
  mount_point small(folder.path("small"));
  std::string failed = small.mount_tmpfs("size=256k");
  if (!failed.empty()) GTEST_SKIP() << failed;

  // LF line ends become CR LF: the rewrite grows past the file's one page.
  std::string entries = twelve("010190", "\n");
  std::string input = entries + std::string(4096 - entries.size() - 1, 'r') + "\n";
  const std::string event = small.path() + "/WEEK.evt";
  write_file(event, input);
  const std::string filler = small.path() + "/filler";
  ASSERT_TRUE(fill_up(filler));

  program_run run = run_dayturn_program(folder.root(), {event});
  EXPECT_EQ(run.status, 4);
  EXPECT_TRUE(ends_with(run.output, printed(WRITE_ERROR))) << run.output;
  EXPECT_EQ(read_file(event), input);

  unlink(filler.c_str());
  run = run_dayturn_program(folder.root(), {event});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(event), twelve("010290") + input.substr(entries.size()));
}

// A disk too full for the journal: the rewrite stops before any byte
// changes, says why, and leaves no journal behind.
TEST(Rewrite, NoRoomForTheJournalStopsTheRewrite) {
  SKIP_UNLESS_ROOT();
  scratch_folder folder;
  mount_point small(folder.path("small"));
  std::string failed = small.mount_tmpfs("size=256k");
  if (!failed.empty()) GTEST_SKIP() << failed;

  const std::string rest(8000, 'r');
  const std::string event = small.path() + "/WEEK.evt";
  write_file(event, twelve("12/31/89") + rest);
  const std::string filler = small.path() + "/filler";
  ASSERT_TRUE(fill_up(filler));

  program_run run = run_dayturn_program(folder.root(), {event});
  EXPECT_EQ(run.status, 4) << run.output;
  EXPECT_EQ(read_file(event), twelve("12/31/89") + rest);
  EXPECT_FALSE(file_exists(small.path() + "/WEEK.evt-journal"));
  // The system's words for a full disk, then what it means for the file.
  EXPECT_EQ(run.errors.rfind("dayturn: " + event + ": ", 0), 0u) << run.errors;
  EXPECT_NE(run.errors.find("; no room for its journal, the file is as it was"),
            std::string::npos) << run.errors;
}

// A sparse file on a small disk: the journal that would save it, or the
// room its holes need once the rest moves over them, is more than the disk
// holds. With a journal or without one (a folder that takes no new file),
// the run stops with status 4 before any byte changes.
TEST(Rewrite, SparseFileWithoutRoomIsLeftAsItWas) {
  SKIP_UNLESS_ROOT();
  for (bool refusing_folder : {false, true}) {
    scratch_folder folder;
    mount_point small(folder.path("small"));
    std::string failed = small.mount_tmpfs("size=1m");
    if (!failed.empty()) GTEST_SKIP() << failed;
    const std::string data = small.path() + "/data";
    mkdir(data.c_str(), 0755);
    const std::string event = data + "/WEEK.evt";
    const std::string entries = twelve("12/31/89");
    write_file(event, entries);
    constexpr off_t HOLE = 8 << 20;
    ASSERT_EQ(truncate(event.c_str(), static_cast<off_t>(entries.size()) + HOLE), 0);
    const int fd = open(event.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(write(fd, "END\r\n", 5), 5);
    close(fd);
    const std::string original = read_file(event);
    if (refusing_folder && std::system(("chattr +i '" + data + "' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "chattr +i does not take on this tmpfs";
    program_run run = run_dayturn_program(folder.root(), {event});
    if (refusing_folder) static_cast<void>(std::system(("chattr -i '" + data + "'").c_str()));
    EXPECT_EQ(run.status, 4) << refusing_folder << run.output;
    EXPECT_EQ(read_file(event) == original, true) << refusing_folder;
    EXPECT_FALSE(file_exists(event + "-journal")) << refusing_folder;
    EXPECT_NE(run.errors.find("the file is as it was"), std::string::npos)
        << refusing_folder << ": " << run.errors;
  }
}

// A file at the journal's name that no run can have left is left as it
// is, and the rewrite, which needs the name, stops before the file changes.
TEST(Rewrite, OtherFileAtTheJournalsNameIsLeftAlone) {
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), twelve("12/31/89"));
  write_file(folder.path("WEEK.evt-journal"), "the user's own notes\r\n");
  program_run run = run_dayturn_program(folder.root(), {"WEEK"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), twelve("12/31/89"));
  EXPECT_EQ(read_file(folder.path("WEEK.evt-journal")), "the user's own notes\r\n");
}

TEST(Rewrite, FileSizeLimitLeavesTheFileAsItWas) {
  if (testing_windows_program()) GTEST_SKIP() << "Windows has no file-size limit";
  scratch_folder folder;
  // The rest is long enough that moving it without room first would
  // overwrite part of it before the limit stops the write.
  const std::string input = twelve("010190", "\n") + std::string(200, 'r') + "\n";
  write_file(folder.path("WEEK.evt"), input);
  // The rewrite needs 36 bytes more than the limit allows.
  program_run run = run_dayturn_program(folder.root(), {"WEEK"}, input.size() + 10);
  EXPECT_EQ(run.status, 4) << "a status above 128 means a signal ended the run";
  EXPECT_TRUE(ends_with(run.output, printed(WRITE_ERROR))) << run.output;
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), input);

  // A rewrite that does not grow runs under the same limit.
  const std::string steady = twelve("010190") + "rest\r\n";
  write_file(folder.path("WEEK.evt"), steady);
  run = run_dayturn_program(folder.root(), {"WEEK"}, steady.size());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), twelve("010290") + "rest\r\n");
}

TEST(Rewrite, ReadOnlyMountIsAnOpenFailure) {
  SKIP_UNLESS_ROOT();
  scratch_folder folder;
  const std::string input = twelve("010190");
  mkdir(folder.path("data").c_str(), 0755);
  write_file(folder.path("data/WEEK.evt"), input);
  mount_point read_only(folder.path("read-only"));
  std::string failed = read_only.bind_read_only(folder.path("data"));
  if (!failed.empty()) GTEST_SKIP() << failed;

  program_run run = run_dayturn_program(folder.root(), {"read-only/WEEK"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, printed("ERROR OPENING EVENT FILE\n"));
  // In the system's words: Windows has its own.
  if (testing_windows_program()) {
    EXPECT_EQ(run.errors.rfind("dayturn: read-only/WEEK.evt: ", 0), 0u) << run.errors;
  } else {
    EXPECT_EQ(run.errors, "dayturn: read-only/WEEK.evt: Read-only file system\n");
  }
  EXPECT_EQ(read_file(folder.path("data/WEEK.evt")), input);
}

// What is not a regular file is refused at once, though another program
// holds it locked: the type is checked before the lock is waited for.
TEST(Rewrite, DeviceIsRefusedBeforeItsLock) {
  if (testing_windows_program()) GTEST_SKIP() << "no /dev on Windows";
  scratch_folder folder;
  const int device = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(device, LOCK_EX), 0);
  program_run refused = run_dayturn_program(folder.root(), {"/dev/./null"});
  close(device);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.errors, "dayturn: /dev/./null: not a regular file\n");
}

// Returns the date line, MMDDYY, of day in the years 1900 to 1999.
std::string date_line(std::chrono::sys_days day) {
  std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%02u%02u%02d", unsigned(date.month()),
                unsigned(date.day()), int(date.year()) % 100);
  return text;
}

// Runs started together hold the file one at a time: each advances every
// date once, and the first entry's reports name every day in between.
TEST(Rewrite, ConcurrentRunsEachAdvanceOnce) {
  using namespace std::chrono;
  constexpr int RUNS = 24;
  const sys_days starts[12] = {
      sys_days{1989y / December / 20}, sys_days{1988y / February / 20},
      sys_days{1989y / February / 20}, sys_days{1999y / December / 31},
      sys_days{1900y / January / 1},   sys_days{1989y / April / 25},
      sys_days{1989y / June / 30},     sys_days{1989y / September / 10},
      sys_days{1989y / November / 29}, sys_days{1989y / January / 31},
      sys_days{1996y / February / 28}, sys_days{1989y / July / 31}};
  std::string input;
  std::string want;
  for (sys_days start : starts) {
    // 1900 counts as a leap year here as it does for the program; no date
    // below steps through its February.
    input += date_line(start) + "\r\nS\r\nL\r\n";
    want += date_line(start + days{RUNS}) + "\r\nS\r\nL\r\n";
  }
  // 12/31/99 steps to 01/01/00: in two-digit years that is 2000, not 1900.
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), input + "REST\r\n");

  std::vector<program_run> runs(RUNS);
  std::vector<std::thread> threads;
  for (program_run& run : runs)
    threads.emplace_back([&] { run = run_dayturn_program(folder.root(), {"WEEK"}); });
  for (std::thread& thread : threads) thread.join();

  std::vector<std::string> first_reports;
  for (const program_run& run : runs) {
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(ends_with(run.output, printed("Normal Exit\n"))) << run.output;
    first_reports.push_back(run.output.substr(0, 6));
  }
  std::sort(first_reports.begin(), first_reports.end());
  std::vector<std::string> every_day;
  for (int i = 0; i < RUNS; ++i) every_day.push_back(date_line(starts[0] + days{i}));
  std::sort(every_day.begin(), every_day.end());
  EXPECT_EQ(first_reports, every_day);
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), want + "REST\r\n");
}

// A run on a file that another holds locked waits for the lock, changing
// nothing, and says on the error stream that it waits; once the lock is
// let go it rolls the file. A run that takes no lock ends without saying
// so, and fails this every time.
TEST(Rewrite, RunWaitsForTheFilesLock) {
  if (testing_windows_program())
    GTEST_SKIP() << "Windows programs lock as Windows does: Windows.WaitsForAnotherProgramsLock";
  scratch_folder folder;
  const std::string event = folder.path("WEEK.evt");
  const std::string errors = folder.path("errors");
  write_file(event, fixture("two.evt"));
  const int held = open(event.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const pid_t run = fork();
  if (run == 0) {
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (chdir(folder.root().c_str()) != 0) _exit(126);
    execl(program_under_test().c_str(), program_under_test().c_str(), "WEEK", nullptr);
    _exit(127);
  }
  ASSERT_GT(run, 0);
  const std::string waiting_line = "waiting for the program that holds it locked";
  bool waiting = false;
  int status = 0;
  pid_t ended = 0;
  while (!waiting && (ended = waitpid(run, &status, WNOHANG)) == 0) {
    waiting = file_exists(errors) && read_file(errors).find(waiting_line) != std::string::npos;
    if (!waiting) usleep(10000);
  }
  EXPECT_TRUE(waiting) << "the run ended while the file was locked, saying: "
                       << (file_exists(errors) ? read_file(errors) : "");
  EXPECT_EQ(read_file(event), fixture("two.evt")) << "the run changed a locked file";
  flock(held, LOCK_UN);
  close(held);
  if (ended == 0) {
    EXPECT_EQ(wait_for_program(run), 0);
    EXPECT_EQ(read_file(event), fixture("two.want"));
  }
}

constexpr std::size_t LARGE_REST = 256u << 20;

// Returns the word at index of the large rest: each word tells its place,
// so a rest moved by any amount or partly lost changes the hash.
std::uint64_t rest_word(std::size_t index) {
  return (index * 0x9E3779B97F4A7C15ull) ^ (index >> 7);
}

// Hashes words into hash, eight bytes at a time.
std::uint64_t hash_words(std::uint64_t hash, const std::uint64_t* words,
                         std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ words[i]) * 0x100000001B3ull;
  return hash;
}

// Writes entries and the large rest to path; returns the rest's hash.
std::uint64_t write_large_file(const std::string& path, const std::string& entries) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, entries.data(), entries.size()), static_cast<ssize_t>(entries.size()));
  std::vector<std::uint64_t> block(1 << 17);
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::size_t done = 0; done < LARGE_REST / 8; done += block.size()) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = rest_word(done + i);
    hash = hash_words(hash, block.data(), block.size());
    EXPECT_EQ(write(fd, block.data(), block.size() * 8),
              static_cast<ssize_t>(block.size() * 8));
  }
  close(fd);
  return hash;
}

// Returns the hash of path's bytes from offset on, which must be a whole
// number of words; count gets their number.
std::uint64_t hash_from(const std::string& path, off_t offset, std::size_t& count) {
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  std::vector<std::uint64_t> block(1 << 17);
  std::uint64_t hash = 0xCBF29CE484222325ull;
  count = 0;
  for (ssize_t n; (n = pread(fd, block.data(), block.size() * 8, offset)) > 0; offset += n) {
    EXPECT_EQ(n % 8, 0);
    hash = hash_words(hash, block.data(), static_cast<std::size_t>(n) / 8);
    count += static_cast<std::size_t>(n) / 8;
  }
  close(fd);
  return hash;
}

TEST(Rewrite, LargeRestKeepsEveryByte) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"same length", twelve("123189"), twelve("010190")},
      {"shrinking", twelve("12/31/89"), twelve("010190")},
      {"growing", twelve("123189", "\n"), twelve("010190")},
  };
  for (const auto& c : cases) {
    scratch_folder folder;
    std::uint64_t hash = write_large_file(folder.path("WEEK.evt"), c.before);
    program_run run = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(run.status, 0) << c.name;
    std::string head(c.after.size(), '\0');
    int fd = open(folder.path("WEEK.evt").c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    close(fd);
    EXPECT_EQ(head, c.after) << c.name;
    std::size_t words = 0;
    EXPECT_EQ(hash_from(folder.path("WEEK.evt"), static_cast<off_t>(c.after.size()), words),
              hash)
        << c.name;
    EXPECT_EQ(words, LARGE_REST / 8) << c.name;
  }
}

// Returns strace's full name, or an empty text where it is not installed.
std::string strace_program() {
  for (const char* candidate : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

// Runs the program on WEEK in folder under strace with options, tracing
// into trace; returns its status, and its error stream in errors.
int run_traced(const std::string& folder, const std::string& trace,
               std::vector<std::string> options, std::string& errors) {
  // The leak checker of a sanitizer build cannot work under ptrace.
  options.insert(options.begin(), {"-f", "-qq", "-o", trace, "-E", "ASAN_OPTIONS=detect_leaks=0"});
  options.insert(options.end(), {program_under_test(), "WEEK"});
  const std::string errors_file = folder + ".errors";
  const int status =
      wait_for_program(start_program(folder, strace_program(), options, errors_file));
  errors = read_file(errors_file);
  std::remove(errors_file.c_str());
  return status;
}

// Returns how many lines of the trace at path name call.
int calls_in(const std::string& path, const std::string& call) {
  const std::string trace = read_file(path);
  int count = 0;
  for (std::size_t at = trace.find(call + "("); at != std::string::npos;
       at = trace.find(call + "(", at + 1))
    ++count;
  return count;
}

// On the real program: a rewrite that keeps the length and is one write of
// at most a sector syncs the file once, and a byte more is journaled: the
// journal, its folder, the file and the retired header. Where the retired
// header's sync fails, the line promises only what holds (the file is
// rewritten; the next run keeps it or undoes it), and the next run finds
// the file rolled once or not at all by the failed run, never a mix.
TEST(Rewrite, WholeWriteBoundAndARetirementThatFails) {
  if (testing_windows_program()) GTEST_SKIP() << "strace traces Linux programs";
  if (strace_program().empty()) GTEST_SKIP() << "no strace";
  const struct {
    std::size_t bytes;
    int file_syncs;    // fdatasync: the journal, the file, the retired header
    int folder_syncs;  // fsync of the journal's folder
  } cases[] = {{512, 1, 0}, {513, 3, 1}};
  for (const auto& c : cases) {
    scratch_folder folder;
    const std::string original = entries_of_size(c.bytes);
    write_file(folder.path("WEEK.evt"), original);
    const std::string trace = folder.path("trace");
    std::string errors;
    ASSERT_EQ(run_traced(folder.root(), trace, {"-e", "trace=fdatasync,fsync"}, errors), 0)
        << c.bytes << ": " << errors;
    EXPECT_EQ(calls_in(trace, "fdatasync"), c.file_syncs) << c.bytes;
    EXPECT_EQ(calls_in(trace, "fsync"), c.folder_syncs) << c.bytes;
    EXPECT_EQ(read_file(folder.path("WEEK.evt")).size(), c.bytes);
  }

  scratch_folder folder;
  const std::string original = entries_of_size(513);
  write_file(folder.path("WEEK.evt"), original);
  std::string errors;
  const int status = run_traced(folder.root(), folder.path("trace"),
                                {"-e", "trace=fdatasync", "-e", "inject=fdatasync:error=EIO:when=3"},
                                errors);
  EXPECT_EQ(status, 4) << errors;
  const std::string once = read_file(folder.path("WEEK.evt"));
  EXPECT_NE(once, original);
  EXPECT_EQ(errors, "dayturn: " + folder.path("WEEK.evt-journal") +
                        ": Input/output error; the file was rewritten and synced, but its "
                        "journal cannot be retired: the next run keeps the rewrite or undoes "
                        "it, as far as the journal reached the disk\n");
  const program_run next = run_dayturn_program(folder.root(), {"WEEK"});
  EXPECT_EQ(next.status, 0) << next.errors;
  EXPECT_FALSE(file_exists(folder.path("WEEK.evt-journal")));
  const std::string after = read_file(folder.path("WEEK.evt"));
  scratch_folder twice;
  write_file(twice.path("WEEK.evt"), once);
  ASSERT_EQ(run_dayturn_program(twice.root(), {"WEEK"}).status, 0);
  EXPECT_TRUE(after == once || after == read_file(twice.path("WEEK.evt"))) << after;
}

}  // namespace
