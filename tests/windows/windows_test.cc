// What only the Windows program does, run under wine: device names, names
// beyond ASCII, a file another program holds locked, a read-only file, and
// the one journal that every spelling of a file's name finds.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "roller/file_copy.h"
#include "roller/rollback_journal.h"
#include "support/event_runs.h"
#include "support/program_runner.h"

namespace {

#define SKIP_UNLESS_WINDOWS() \
  if (!testing_windows_program()) GTEST_SKIP() << "for the Windows program"

// Returns the name wine gives the Linux path path: its root is drive Z:.
std::string windows_name(const std::string& path) {
  std::string name = "Z:" + path;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Device names are never opened, with any case and any extension, even
// where a file of that name exists on the disk underneath. A device's
// name ends at its first '.' or ':', as Windows reads it: COM1: and
// nul.evt: are devices too, and so is a drive's NUL. The line says the
// name was refused as a device's, not what opening it found.
TEST(Windows, DeviceNamesAreRefused) {
  SKIP_UNLESS_WINDOWS();
  scratch_folder folder;
  const std::string input = fixture("two.evt");
  write_file(folder.path("NUL.evt"), input);
  write_file(folder.path("con.txt"), input);
  const struct {
    const char* typed;
    const char* completed;  // with ".evt" where the name has no '.'
  } cases[] = {
      {"CON", "CON.evt"},         {"NUL", "NUL.evt"},         {"AUX", "AUX.evt"},
      {"PRN", "PRN.evt"},         {"COM1", "COM1.evt"},       {"COM9", "COM9.evt"},
      {"LPT1", "LPT1.evt"},       {"LPT9", "LPT9.evt"},       {"nul", "nul.evt"},
      {"Con.txt", "Con.txt"},     {"NUL.evt", "NUL.evt"},     {"aux.dat", "aux.dat"},
      {"NUL .evt", "NUL .evt"},   {"COM1:", "COM1:.evt"},     {"NUL:", "NUL:.evt"},
      {"nul.evt:", "nul.evt:"},   {"COM1:x", "COM1:x.evt"},   {"com2 :", "com2 :.evt"},
      // The error stream, redirected, is in code page 437, which has no
      // '\u00b9': it shows '?', never the '1' of another name.
      {"Z:nul", "Z:nul.evt"},     {"LPT\u00b9", "LPT?.evt"},
  };
  for (const auto& c : cases) {
    program_run run = run_dayturn_program(folder.root(), {c.typed});
    EXPECT_EQ(run.status, 2) << c.typed;
    EXPECT_EQ(run.output, printed("ERROR OPENING EVENT FILE\n")) << c.typed;
    EXPECT_EQ(run.errors, printed(std::string("dayturn: ") + c.completed +
                                  ": a device's name: devices are never opened\n"))
        << c.typed;
  }
  EXPECT_EQ(read_file(folder.path("NUL.evt")), input);
  EXPECT_EQ(read_file(folder.path("con.txt")), input);
}

// The help's line on itself names every way to ask for it, /HELP among
// them, and each of them gives the help.
TEST(Windows, HelpListsEveryWayToAskForIt) {
  SKIP_UNLESS_WINDOWS();
  scratch_folder folder;
  const std::string help = run_dayturn_program(folder.root(), {"/?"}).output;
  const std::size_t at = help.find("show this help");
  ASSERT_NE(at, std::string::npos) << help;
  std::string line = help.substr(help.rfind('\n', at) + 1, at - help.rfind('\n', at) - 1);
  std::replace(line.begin(), line.end(), ',', ' ');
  std::set<std::string> words;
  for (std::size_t start = 0, end; start < line.size(); start = end + 1) {
    end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    if (end > start) words.insert(line.substr(start, end - start));
  }
  for (const char* ask : {"/?", "/H", "/HELP", "-h", "--help"}) {
    EXPECT_EQ(words.count(ask), 1u) << ask << " is not listed: " << line;
    program_run run = run_dayturn_program(folder.root(), {ask});
    EXPECT_EQ(run.status, 0) << ask;
    EXPECT_EQ(run.output, help) << ask;
  }
}

// Names come from the wide command line; the limit of 127 counts UTF-16
// units of the completed name, as Windows counts a name's length, not its
// bytes in UTF-8: an ordinary Cyrillic name of 80 characters (153 bytes)
// rolls, as do 127 units of two bytes each, and 128 units are refused.
TEST(Windows, NamesBeyondAscii) {
  SKIP_UNLESS_WINDOWS();
  scratch_folder folder;
  ASSERT_EQ(mkdir(folder.path("Расписание на неделю").c_str(), 0755), 0);
  std::string week = "Расписание на неделю\\неделя";  // 27 units, 51 bytes
  for (int i = 0; i < 49; ++i) week += "ж";  // with ".evt": 80 units, 153 bytes
  auto letters = [](int count) {
    std::string name;
    for (int i = 0; i < count; ++i) name += "д";
    return name;
  };
  const struct {
    std::string name;  // as typed
    std::string file;  // the completed name, in the folder
    int status;
  } cases[] = {
      {"Wöche", "Wöche.evt", 0},
      {"日程", "日程.evt", 0},
      {week, "Расписание на неделю/" + week.substr(week.find("\\") + 1) + ".evt", 0},
      {letters(123), letters(123) + ".evt", 0},  // 127 units, 250 bytes
      {letters(124), letters(124) + ".evt", 2},  // 128 units
  };
  for (const auto& c : cases) {
    write_file(folder.path(c.file), fixture("two.evt"));
    program_run run = run_dayturn_program(folder.root(), {c.name});
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(read_file(folder.path(c.file)), fixture(c.status == 0 ? "two.want" : "two.evt"))
        << c.name;
  }
}

// Returns what a terminal showed, text, as its user reads it: wine's
// console writes each character between cursor sequences and moves the
// cursor one step for a space; CRs dropped.
std::string as_read(const std::string& text) {
  std::string read;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
      read += text[i];
      continue;
    }
    std::size_t end = i + 2;
    while (end < text.size() && !(text[end] >= '@' && text[end] <= '~')) ++end;
    if (end < text.size() && text[end] == 'C') {
      const std::string steps = text.substr(i + 2, end - i - 2);
      read.append(steps.empty() ? 1 : std::stoul(steps), ' ');
    }
    i = end;
  }
  return read;
}

// Runs the program under test in folder with arguments, its standard
// streams on a terminal, which wine makes a Windows console; errors, where
// not empty, names a file its error stream goes to instead. Returns what
// the terminal showed, as its user reads it.
std::string run_on_terminal(const std::string& folder, const std::vector<std::string>& arguments,
                            const std::string& errors = "") {
  std::vector<std::string> words;
  const char* launcher = std::getenv("DAYTURN_TEST_LAUNCHER");
  if (launcher != nullptr && *launcher != '\0') words.push_back(launcher);
  words.push_back(program_under_test());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (!errors.empty()) {
      const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0 || dup2(file, STDERR_FILENO) < 0) _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  EXPECT_GT(child, 0) << "no terminal";
  if (child <= 0) return "";
  // Read until the terminal's last holder closes it; a console that
  // outlives the program by seconds is no longer waited for.
  std::string shown;
  const auto start = std::chrono::steady_clock::now();
  auto ended = start;
  bool exited = false;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (exited && now - ended > std::chrono::seconds(5)) break;
    if (now - start > std::chrono::seconds(120)) {
      ADD_FAILURE() << "the program did not end";
      kill(child, SIGKILL);
      break;
    }
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t got = read(terminal, buffer, sizeof buffer);
      if (got <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    if (!exited && waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      ended = std::chrono::steady_clock::now();
    }
  }
  close(terminal);
  if (!exited) waitpid(child, nullptr, 0);
  return as_read(shown);
}

// The error stream's lines reach a console in UTF-16, so a name beyond
// ASCII, and the system's own words, show as typed whatever the console's
// code page. Redirected, they are bytes in the console's output code page,
// or where the program has no console the OEM code page, which consoles
// start with: 437 under wine in the C locale, where 'ö' is 0x94 and what
// the page lacks is '?'.
TEST(Windows, ErrorLinesOnAConsoleAndRedirected) {
  SKIP_UNLESS_WINDOWS();
  scratch_folder folder;
  const struct {
    const char* typed;
    const char* shown;       // on the console
    const char* redirected;  // in a file
  } cases[] = {
      {"W\xc3\xb6" "che", "dayturn: W\xc3\xb6" "che.evt: File not found\n",
       "dayturn: W\x94" "che.evt: File not found"},
      {"\xe6\x97\xa5\xe7\xa8\x8b", "dayturn: \xe6\x97\xa5\xe7\xa8\x8b.evt: File not found\n",
       "dayturn: ??.evt: File not found"},
  };
  for (const auto& c : cases) {
    const std::string shown = run_on_terminal(folder.root(), {c.typed});
    EXPECT_NE(shown.find(c.shown), std::string::npos) << c.typed << ": " << shown;
    EXPECT_NE(shown.find("ERROR OPENING EVENT FILE\n"), std::string::npos) << shown;
    // Without a console, and from one.
    EXPECT_EQ(run_dayturn_program(folder.root(), {c.typed}).errors, printed(c.redirected + std::string("\n")))
        << c.typed;
    const std::string errors = folder.path("errors");
    run_on_terminal(folder.root(), {c.typed}, errors);
    EXPECT_EQ(read_file(errors), printed(c.redirected + std::string("\n"))) << c.typed;
  }
}

// A run waits for another program that holds the file locked, then
// completes; what it reads of the file, its length and its read-only mark,
// it reads once it holds the lock: a file that grew while the run waited
// is rolled whole, and one marked read-only meanwhile is refused.
TEST(Windows, WaitsForAnotherProgramsLock) {
  SKIP_UNLESS_WINDOWS();
  const char* holder = std::getenv("DAYTURN_TEST_LOCK_HOLDER");
  ASSERT_TRUE(holder && *holder) << "DAYTURN_TEST_LOCK_HOLDER names the lock holder";
  const std::string grown = twelve("12/31/89", "\r\n", rest_bytes(70000));
  const struct {
    const char* what;
    std::string written;  // the file's new content while the run waits; empty: as it was
    bool marked;          // marked read-only while the run waits
    int status;
    std::string after;
    std::string line;     // the error stream's line after the wait's
  } cases[] = {
      {"unchanged", "", false, 0, fixture("two.want"), ""},
      {"grown", grown, false, 0, twelve("010190", "\r\n", rest_bytes(70000)), ""},
      {"marked read-only", "", true, 2, fixture("two.evt"), "dayturn: WEEK.evt: marked read-only\n"},
  };
  for (const auto& c : cases) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), fixture("two.evt"));
    pid_t holding = start_program(folder.root(), holder, {"WEEK.evt"});
    // Wine may take long to start a program on a busy machine.
    for (int i = 0; i < 12000 && !file_exists(folder.path("WEEK.evt.held")); ++i) usleep(10000);
    ASSERT_TRUE(file_exists(folder.path("WEEK.evt.held"))) << "the lock was not taken";

    // The lock is let go only once the run has said that it waits, so a
    // run that took no lock cannot pass, however slowly wine starts it.
    const std::string errors = folder.path("errors");
    pid_t run = start_dayturn_program(folder.root(), {"WEEK"}, errors);
    const std::string waiting = "dayturn: WEEK.evt: waiting for the program that holds it locked";
    bool said = false;
    for (int i = 0; i < 12000 && !said; ++i) {
      said = file_exists(errors) && read_file(errors).find(waiting) != std::string::npos;
      if (!said) usleep(10000);
    }
    EXPECT_TRUE(said) << c.what << ": the run did not say that it waits: "
                      << (file_exists(errors) ? read_file(errors) : "");
    EXPECT_EQ(read_file(folder.path("WEEK.evt")), fixture("two.evt")) << c.what;
    if (!c.written.empty()) write_file(folder.path("WEEK.evt"), c.written);
    if (c.marked) {
      ASSERT_EQ(chmod(folder.path("WEEK.evt").c_str(), 0444), 0);
    }
    write_file(folder.path("WEEK.evt.free"), "");
    EXPECT_EQ(wait_for_program(run), c.status) << c.what;
    EXPECT_EQ(wait_for_program(holding), 0) << c.what;
    EXPECT_TRUE(read_file(folder.path("WEEK.evt")) == c.after) << c.what;
    EXPECT_EQ(read_file(errors), printed(waiting + "\n" + c.line)) << c.what;
  }
}

// What may not be written is refused with status 2, the file untouched,
// and the line says what it is: a folder, a file marked read-only (whoever
// runs: under wine as root the open itself would succeed), a FIFO and a
// character device, whose handles have no file information to read.
TEST(Windows, FilesThatMayNotBeWrittenAreOpenFailures) {
  SKIP_UNLESS_WINDOWS();
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), fixture("two.evt"));
  ASSERT_EQ(chmod(folder.path("WEEK.evt").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(folder.path("Ordner.evt").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(folder.path("FIFO.evt").c_str(), 0644), 0);
  const struct {
    std::string typed;
    std::string line;
  } cases[] = {
      {"WEEK", "dayturn: WEEK.evt: marked read-only"},
      {"Ordner", "dayturn: Ordner.evt: Is a folder"},
      {"FIFO", "dayturn: FIFO.evt: not a regular file"},
      {"Z:\\dev\\zero.", "dayturn: Z:\\dev\\zero.: not a regular file"},
  };
  for (const auto& c : cases) {
    program_run run = run_dayturn_program(folder.root(), {c.typed});
    EXPECT_EQ(run.status, 2) << c.typed;
    EXPECT_EQ(run.output, printed("ERROR OPENING EVENT FILE\n")) << c.typed;
    EXPECT_EQ(run.errors, printed(c.line + "\n")) << c.typed;
  }
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), fixture("two.evt"));
}

// A tmpfs mounted at a folder while the object lives: a small disk.
class small_disk {
 public:
  small_disk(std::string path, std::size_t bytes) : path_(std::move(path)) {
    mkdir(path_.c_str(), 0755);
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~small_disk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  small_disk(const small_disk&) = delete;
  small_disk& operator=(const small_disk&) = delete;

  bool mounted() const { return mounted_; }
  // Returns the bytes the disk has free.
  unsigned long long free_bytes() const {
    struct statvfs disk {};
    return statvfs(path_.c_str(), &disk) == 0
               ? static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize
               : 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A rewrite that grows the file asks the disk for the journal's room and
// the growth's together, as Windows tells the room: with room for the
// journal but not for the growth too, it stops with status 4 before any
// byte changes and says that there is no room for its journal; a page
// more, and it rolls.
TEST(Windows, RoomForTheJournalAndTheGrowth) {
  SKIP_UNLESS_WINDOWS();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  constexpr unsigned long long PAGE = 4096;
  constexpr file_offset GROWTH = 36;  // LF line ends become CR LF
  constexpr unsigned long long JOURNAL_PAGES = 4;
  constexpr auto JOURNAL = static_cast<file_offset>(JOURNAL_PAGES * PAGE - 10);
  // A file whose moving rewrite's journal ends 10 bytes short of the
  // journal's pages, so that they hold the journal and not the growth.
  std::string original;
  for (std::size_t rest = 0; rest < JOURNAL_PAGES * PAGE; ++rest) {
    original = twelve("123189", "\n", rest_bytes(rest));
    const auto size = static_cast<file_offset>(original.size());
    if (journal_size("WEEK.evt", {size, size}, size) == JOURNAL) break;
  }
  const auto size = static_cast<file_offset>(original.size());
  ASSERT_EQ(journal_size("WEEK.evt", {size, size}, size), JOURNAL);
  const struct {
    unsigned long long free_pages;
    int status;
  } cases[] = {{JOURNAL_PAGES, 4}, {JOURNAL_PAGES + 1, 0}};
  for (const auto& c : cases) {
    scratch_folder folder;
    small_disk disk(folder.path("small"), 64 * PAGE);
    if (!disk.mounted()) GTEST_SKIP() << "the tmpfs was not mounted: " << std::strerror(errno);
    const std::string event = folder.path("small/WEEK.evt");
    write_file(event, original);
    ASSERT_GT(disk.free_bytes(), c.free_pages * PAGE);
    write_file(folder.path("small/filler"), std::string(disk.free_bytes() - c.free_pages * PAGE, 'f'));
    ASSERT_EQ(disk.free_bytes(), c.free_pages * PAGE);
    program_run run = run_dayturn_program(folder.path("small"), {"WEEK"});
    EXPECT_EQ(run.status, c.status) << c.free_pages << " pages: " << run.output << run.errors;
    EXPECT_FALSE(file_exists(folder.path("small/WEEK.evt-journal"))) << c.free_pages << " pages";
    if (c.status == 0) {
      EXPECT_EQ(read_file(event).size(), original.size() + GROWTH);
      EXPECT_EQ(read_file(event).rfind(twelve("010190", "\r\n"), 0), 0u);
    } else {
      EXPECT_TRUE(read_file(event) == original) << c.free_pages << " pages";
      EXPECT_EQ(run.errors.rfind("dayturn: WEEK.evt: ", 0), 0u) << run.errors;
      EXPECT_NE(run.errors.find("; no room for its journal, the file is as it was"),
                std::string::npos)
          << run.errors;
    }
  }
}

// The spellings that Windows takes to one file, WEEK.evt: a trailing dot,
// a trailing space, another case, and the name without its extension.
const char* const SPELLINGS[] = {"WEEK.EVT.", "WEEK.evt ", "week", "WEEK"};

// The bytes after the entries: enough that a rewrite that moves them lasts
// long enough under wine for a folder watched every 2 ms to show its
// journal, and for kills to land while it is there.
const std::size_t REST = 20u << 20;

// Returns the names in folder other than the event file WEEK.evt.
std::set<std::string> other_names(const std::string& folder) {
  std::set<std::string> names;
  DIR* entries = opendir(folder.c_str());
  if (entries == nullptr) return names;
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "WEEK.evt") names.insert(name);
  }
  closedir(entries);
  return names;
}

// Removes everything in folder but WEEK.evt, so that what one run leaves
// behind, which the test has reported, does not hide what the next does.
void clear_other_names(const std::string& folder) {
  for (const std::string& name : other_names(folder)) std::remove((folder + "/" + name).c_str());
}

// Returns names, each after a space.
std::string listed(const std::set<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += " " + name;
  return list;
}

// Looks at a folder every 2 ms from a thread of its own, from its making to
// stop(), and keeps every name other than WEEK.evt that it saw.
class folder_watch {
 public:
  explicit folder_watch(const std::string& folder)
      : watching_([this, folder] {
          while (!stopping_) {
            std::set<std::string> names = other_names(folder);
            if (!names.empty()) ++sightings_;
            seen_.insert(names.begin(), names.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~folder_watch() { stop(); }
  folder_watch(const folder_watch&) = delete;
  folder_watch& operator=(const folder_watch&) = delete;

  // Stops watching; returns every name seen.
  const std::set<std::string>& stop() {
    stopping_ = true;
    if (watching_.joinable()) watching_.join();
    return seen_;
  }
  // How many looks saw a name other than WEEK.evt.
  int sightings() const { return sightings_; }

 private:
  std::atomic<bool> stopping_{false};
  std::set<std::string> seen_;
  int sightings_ = 0;
  std::thread watching_;  // last, so that it starts with the rest made
};

// Windows opens WEEK.evt for every spelling, and the journal is named
// after the name Windows gives the opened file, so a rewrite that moves the
// rest makes the same journal, WEEK.evt-journal, whatever was typed, and removes it.
TEST(Windows, EverySpellingMakesTheSameJournal) {
  SKIP_UNLESS_WINDOWS();
  scratch_folder folder;
  const std::string rest = rest_bytes(REST);
  const std::string original = twelve("12/31/89", "\r\n", rest);
  const std::string rolled = twelve("010190", "\r\n", rest);
  const std::set<std::string> journal{"WEEK.evt-journal"};
  for (const char* spelling : SPELLINGS) {
    clear_other_names(folder.root());
    write_file(folder.path("WEEK.evt"), original);
    folder_watch watch(folder.root());
    const auto start = std::chrono::steady_clock::now();
    program_run run = run_dayturn_program(folder.root(), {spelling});
    const double took = std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - start).count();
    const std::set<std::string> seen = watch.stop();
    EXPECT_EQ(run.status, 0) << '"' << spelling << '"';
    EXPECT_TRUE(run.output.ends_with(printed("Normal Exit\n"))) << '"' << spelling << '"';
    EXPECT_TRUE(read_file(folder.path("WEEK.evt")) == rolled)
        << '"' << spelling << "\" did not roll the file once";
    EXPECT_EQ(seen, journal) << '"' << spelling << '"';
    EXPECT_EQ(other_names(folder.root()), std::set<std::string>{}) << '"' << spelling << '"';
    std::printf("\"%s\": %.0f ms; %d looks saw:%s\n", spelling, took, watch.sightings(),
                listed(seen).c_str());
  }
}

// Returns true when the file at path has another length or another time
// of change than before tells.
bool changed_since(const std::string& path, const struct stat& before) {
  struct stat now {};
  return stat(path.c_str(), &now) == 0 &&
         (now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
          now.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
}

// When the steps of one run were seen from outside, in ms from its start;
// -1 for a step not seen.
struct run_timeline {
  int status = -1;
  double journal = -1;      // a name besides WEEK.evt appeared
  double first_write = -1;  // WEEK.evt was first written
  double cut = -1;          // WEEK.evt took its new length
  double end = -1;          // the program ended
};

// Runs the program as spelling in folder on its WEEK.evt, looking at the
// folder and the file every 0.2 ms until it ends.
run_timeline watch_run(const scratch_folder& folder, const char* spelling) {
  const std::string event = folder.path("WEEK.evt");
  struct stat before {};
  stat(event.c_str(), &before);
  run_timeline timeline;
  int status = -1;
  std::atomic<bool> done{false};
  const auto start = std::chrono::steady_clock::now();
  auto since_start = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  std::thread running([&] {
    status = wait_for_program(start_dayturn_program(folder.root(), {spelling}));
    done = true;
  });
  while (!done) {
    const double now = since_start();
    if (timeline.journal < 0 && !other_names(folder.root()).empty()) timeline.journal = now;
    struct stat state {};
    if (stat(event.c_str(), &state) == 0) {
      if (timeline.first_write < 0 && changed_since(event, before)) timeline.first_write = now;
      if (timeline.cut < 0 && state.st_size != before.st_size) timeline.cut = now;
    }
    usleep(200);
  }
  running.join();
  timeline.end = since_start();
  timeline.status = status;
  return timeline;
}

// Returns the median of values, which it sorts.
double median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A run killed while it rewrites the file under one spelling leaves its
// journal for a run under another: that run puts the file back or finds it
// done, rolls it, and removes the journal. Half the kills land at random
// moments of the whole run, wine's start included; the other half within
// the rewrite itself, from the file's first write to its cut, where the
// file is half moved and only the journal can put it back.
TEST(Windows, KilledUnderOneSpellingFinishedUnderAnother) {
  SKIP_UNLESS_WINDOWS();
  constexpr int KILLS = 20;
  scratch_folder folder;
  const std::string rest = rest_bytes(REST);
  const std::string original = twelve("12/31/89", "\r\n", rest);
  const std::string once = twelve("010190", "\r\n", rest);
  const std::string twice = twelve("010290", "\r\n", rest);
  const std::string event = folder.path("WEEK.evt");

  // When the steps of a whole run come.
  std::vector<double> journal, first_write, cut, end, rewrite;
  for (int i = 0; i < 5; ++i) {
    write_file(event, original);
    const run_timeline timeline = watch_run(folder, "WEEK.EVT.");
    ASSERT_EQ(timeline.status, 0);
    ASSERT_TRUE(read_file(event) == once);
    ASSERT_GE(timeline.journal, 0) << "no journal seen";
    ASSERT_GE(timeline.first_write, 0) << "the file was not seen being written";
    ASSERT_GE(timeline.cut, timeline.first_write) << "the file was not seen cut";
    journal.push_back(timeline.journal);
    first_write.push_back(timeline.first_write);
    cut.push_back(timeline.cut);
    end.push_back(timeline.end);
    rewrite.push_back(timeline.cut - timeline.first_write);
  }
  const double span = median(end) * 1.2;
  const double rewriting = median(rewrite);
  std::printf("a run as \"WEEK.EVT.\", medians of 5: journal seen at %.0f ms, first write at "
              "%.0f ms, cut at %.0f ms, end at %.0f ms; rewrite %.1f ms\n",
              median(journal), median(first_write), median(cut), median(end), rewriting);

  std::mt19937 random(20261222);
  std::uniform_real_distribution<double> in_run(0, span * 1000);
  std::uniform_real_distribution<double> in_rewrite(0, rewriting * 1000);
  kill_outcomes outcomes;
  int journals = 0, mixed = 0, ended = 0;
  // A busy machine may make the aimed kills late: until one has landed
  // within the rewrite, up to 30 more are aimed.
  int kills = 0;
  for (int i = 0; i < KILLS || (mixed == 0 && i < KILLS + 30); ++i, ++kills) {
    const bool aimed = i % 2 == 1 || i >= KILLS;
    clear_other_names(folder.root());
    write_file(event, original);
    struct stat before {};
    stat(event.c_str(), &before);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = start_dayturn_program(folder.root(), {"WEEK.EVT."});
    if (aimed) {
      // From the file's first write; a run not seen writing within twice
      // its time is killed all the same.
      const auto deadline = start + std::chrono::duration<double, std::milli>(span * 2);
      while (!changed_since(event, before) && std::chrono::steady_clock::now() < deadline)
        usleep(100);
      usleep(static_cast<useconds_t>(in_rewrite(random)));
    } else {
      usleep(static_cast<useconds_t>(in_run(random)));
    }
    kill(child, SIGKILL);
    if (wait_for_program(child) != 128 + SIGKILL) ++ended;
    const std::set<std::string> left = other_names(folder.root());
    if (!left.empty()) ++journals;
    EXPECT_TRUE(left.empty() || left == std::set<std::string>{"WEEK.evt-journal"})
        << "kill " << i << " left" << listed(left);
    const std::string killed = read_file(event);
    if (killed != original && killed != once) ++mixed;

    program_run run = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(run.status, 0) << "kill " << i << ": " << run.output;
    outcomes.count(read_file(event), once, twice, i);
    EXPECT_EQ(other_names(folder.root()), std::set<std::string>{}) << "kill " << i;
  }
  std::printf("%d kills as \"WEEK.EVT.\" (half within %.0f ms of the start, half within "
              "%.1f ms of the first write), then a run as \"WEEK\": %d undone, %d finished, "
              "%d bad; %d left a journal, %d of them a file half rewritten; %d ended before "
              "the kill\n",
              kills, span, rewriting, outcomes.undone, outcomes.finished, outcomes.bad, journals,
              mixed, ended);
  EXPECT_GT(journals, 0) << "no kill left a journal";
  EXPECT_GT(mixed, 0) << "no kill landed within the rewrite";
}

// The program that ends itself mid-rewrite, see tests/windows/tear_rewrite.cc.
std::string tearer() {
  const char* program = std::getenv("DAYTURN_TEST_TEARER");
  return program != nullptr ? program : "";
}

// An event file of twelve entries and three copy buffers after them,
// whose rewrite moves them in three steps, rolled once.
struct torn_case {
  std::string original = twelve("12/31/89", "\r\n", rest_bytes(3 * COPY_BUFFER_SIZE));
  std::string once = twelve("010190", "\r\n", rest_bytes(3 * COPY_BUFFER_SIZE));
};

// Runs the tear program on name in folder, which ends itself at the event
// file's third write: the journal is made and two steps of the move are
// done.
void tear(const scratch_folder& folder, const std::string& name, const torn_case& file) {
  ASSERT_FALSE(tearer().empty()) << "DAYTURN_TEST_TEARER names the tear program";
  EXPECT_EQ(wait_for_program(start_program(folder.root(), tearer(), {"3", name})), 99);
  const std::string torn = read_file(folder.path(name));
  ASSERT_TRUE(torn != file.original && torn != file.once) << name << " was not torn";
}

// Another program holding path open, as hold_lock does in mode.
class holder {
 public:
  // Starts the holder and waits until it holds the file; a holder that
  // ends before, having failed to take the file, fails the test at once.
  holder(const scratch_folder& folder, const std::string& name, const char* mode)
      : path_(folder.path(name)) {
    const char* program = std::getenv("DAYTURN_TEST_LOCK_HOLDER");
    child_ = start_program(folder.root(), program != nullptr ? program : "", {name, mode});
    for (int i = 0; i < 12000 && !file_exists(path_ + ".held"); ++i) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        ADD_FAILURE() << path_ << " was not held: the holder ended with status "
                      << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return;
      }
      usleep(10000);
    }
    EXPECT_TRUE(file_exists(path_ + ".held")) << path_ << " was not held";
  }
  bool holding() const { return child_ >= 0; }
  ~holder() { release(); }
  void release() {
    if (child_ < 0) return;
    write_file(path_ + ".free", "");
    EXPECT_EQ(wait_for_program(child_), 0);
    child_ = -1;
    std::remove((path_ + ".held").c_str());
    std::remove((path_ + ".free").c_str());
  }

 private:
  std::string path_;
  pid_t child_ = -1;
};

// A journal left by a crash is played back whoever holds it open: a reader
// that shares writing is no hindrance, one that shares nothing is waited
// for, up to 30 s, after which the run stops with status 3 and the file
// and its journal stay for a later run.
TEST(Windows, HeldJournalIsWaitedForNeverSkipped) {
  SKIP_UNLESS_WINDOWS();
  const torn_case file;
  const struct {
    const char* mode;
    int release_after_ms;  // -1: not before the run ends
    int status;
  } cases[] = {{"read", 0, 0}, {"all", 0, 0}, {"alone", 1500, 0}, {"alone", -1, 3}};
  for (const auto& c : cases) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), file.original);
    tear(folder, "WEEK.evt", file);
    const std::string torn = read_file(folder.path("WEEK.evt"));
    holder holding(folder, "WEEK.evt-journal", c.mode);
    ASSERT_TRUE(holding.holding()) << c.mode;
    std::atomic<bool> done{false};
    program_run run{};
    std::thread running([&] {
      run = run_dayturn_program(folder.root(), {"WEEK"});
      done = true;
    });
    if (c.release_after_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.release_after_ms));
      EXPECT_FALSE(done) << c.mode << ": the run did not wait";
      holding.release();
    }
    running.join();
    holding.release();
    EXPECT_EQ(run.status, c.status) << c.mode << ": " << run.output << run.errors;
    if (c.status == 0) {
      EXPECT_TRUE(read_file(folder.path("WEEK.evt")) == file.once) << c.mode;
    } else {
      EXPECT_NE(run.errors.find("WEEK.evt-journal"), std::string::npos) << run.errors;
      EXPECT_TRUE(read_file(folder.path("WEEK.evt")) == torn) << c.mode;
      EXPECT_EQ(run_dayturn_program(folder.root(), {"WEEK"}).status, 0);
      EXPECT_TRUE(read_file(folder.path("WEEK.evt")) == file.once) << c.mode;
    }
  }
}

// A reader that shares everything holds the journal of a crashed run: the
// next run plays it back and still makes a journal of its own, so that a
// crash of that run too is undone.
TEST(Windows, JournalHeldByAReaderStillProtectsTheNextRewrite) {
  SKIP_UNLESS_WINDOWS();
  const torn_case file;
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), file.original);
  tear(folder, "WEEK.evt", file);
  holder holding(folder, "WEEK.evt-journal", "all");
  tear(folder, "WEEK.evt", file);
  holding.release();
  program_run run = run_dayturn_program(folder.root(), {"WEEK"});
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_TRUE(read_file(folder.path("WEEK.evt")) == file.once);
}

// A journal of the run's own marked read-only, which Windows lets no one
// write or remove, loses its mark when the run comes to write over it or
// remove it: a crash's journal is played back and removed, and so are an
// empty file and one of zeros, what a crash can leave before the journal's
// first bytes; each run after it rolls the file once, and nothing is left.
TEST(Windows, ReadOnlyJournalsOfTheRunAreRemoved) {
  SKIP_UNLESS_WINDOWS();
  const torn_case file;
  const struct {
    const char* what;
    bool torn;         // a crash's journal, else left
    std::string left;  // what is at the journal's name
  } cases[] = {{"a crash's journal", true, ""},
               {"an empty file", false, ""},
               {"zeros", false, std::string(64, '\0')}};
  for (const auto& c : cases) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), file.original);
    if (c.torn) {
      tear(folder, "WEEK.evt", file);
    } else {
      write_file(folder.path("WEEK.evt-journal"), c.left);
    }
    ASSERT_EQ(chmod(folder.path("WEEK.evt-journal").c_str(), 0444), 0);
    program_run run = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.output << run.errors;
    EXPECT_TRUE(read_file(folder.path("WEEK.evt")) == file.once) << c.what;
    EXPECT_FALSE(file_exists(folder.path("WEEK.evt-journal"))) << c.what << ": " << run.errors;
    // The crash's journal put the file back first, and the run says so.
    EXPECT_EQ(run.errors, c.torn ? "dayturn: WEEK.evt: an interrupted rewrite was undone first: the "
                                   "file is back as that run found it\r\n"
                                 : "")
        << c.what;
  }
}

// What holds the journal's name and is not a journal of this file's alone,
// a second name of a journal or a folder, is left alone and nothing
// changes: a folder stops the rewrite that needs the name, naming it; a
// crash's journal with a second name stays, the torn file unloaded, until
// the second name goes and a run puts the file back.
TEST(Windows, NameOfTheJournalHeldByAnother) {
  SKIP_UNLESS_WINDOWS();
  const torn_case file;
  for (const bool linked : {true, false}) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), file.original);
    if (linked) {
      tear(folder, "WEEK.evt", file);
      ASSERT_EQ(link(folder.path("WEEK.evt-journal").c_str(), folder.path("COPY").c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(folder.path("WEEK.evt-journal").c_str(), 0755), 0);
    }
    const std::string before = read_file(folder.path("WEEK.evt"));
    program_run run = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_TRUE(read_file(folder.path("WEEK.evt")) == before) << linked;
    if (linked) {
      EXPECT_NE(run.status, 0) << run.output;
      ASSERT_EQ(std::remove(folder.path("COPY").c_str()), 0);
      EXPECT_EQ(run_dayturn_program(folder.root(), {"WEEK"}).status, 0);
      EXPECT_TRUE(read_file(folder.path("WEEK.evt")) == file.once);
    } else {
      EXPECT_EQ(run.status, 4) << run.output;
      // Named as Explorer shows it, without the prefix of Windows' calls.
      EXPECT_EQ(run.errors.rfind("dayturn: " + windows_name(folder.path("WEEK.evt-journal")) +
                                     ": not a regular file",
                                 0),
                0u)
          << run.errors;
    }
  }
}

// Every name Windows takes has a journal, its last character beyond ASCII
// or not, and one whose case changed since the crash, beyond ASCII too,
// still finds its own; two files whose names differ only in case, in a
// folder that tells case apart, each keep their own.
TEST(Windows, JournalsOfNamesBeyondAsciiAndCase) {
  SKIP_UNLESS_WINDOWS();
  const torn_case file;
  const struct {
    const char* torn;
    const char* renamed;  // as the file is named after the crash
  } cases[] = {{"sem.évé", "sem.évé"}, {"Wöche.evt", "WÖCHE.evt"}};
  for (const auto& c : cases) {
    scratch_folder folder;
    write_file(folder.path(c.torn), file.original);
    tear(folder, c.torn, file);
    ASSERT_EQ(std::rename(folder.path(c.torn).c_str(), folder.path(c.renamed).c_str()), 0);
    program_run run = run_dayturn_program(folder.root(), {c.renamed});
    EXPECT_EQ(run.status, 0) << c.renamed << ": " << run.output << run.errors;
    EXPECT_TRUE(read_file(folder.path(c.renamed)) == file.once) << c.renamed;
  }
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), file.original);
  write_file(folder.path("WEEK.evT"), file.original);
  tear(folder, "WEEK.evT", file);
  program_run other = run_dayturn_program(folder.root(), {"WEEK.evt"});
  const std::string after = read_file(folder.path("WEEK.evt"));
  EXPECT_TRUE(after == file.original || after == file.once) << other.output << other.errors;
  program_run own = run_dayturn_program(folder.root(), {"WEEK.evT"});
  EXPECT_EQ(own.status, 0) << own.output << own.errors;
  EXPECT_TRUE(read_file(folder.path("WEEK.evT")) == file.once);
}

}  // namespace
