// The built program under strace's fault injection. Every file call of a
// run fails or meets a kill in turn, on a few inputs and on a run that
// recovers from a complete journal; then the cases that one injection
// cannot make (links, owners, two names sharing a journal, a file-size
// limit, what stands at the journal's name, a failed sync followed by a
// kill, a journal that claims an absurd length); then both again on exFAT
// and NTFS as Linux mounts them through FUSE. The promise judged: status 0
// only with the new file in place, a refusal leaves the file as it was
// unless a journal put it back, and a clean next run leaves the original
// rolled once or twice, never anything else.
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "roller/file_copy.h"
#include "roller/journal_layout.h"
#include "roller/rollback_journal.h"
#include "support/event_runs.h"
#include "support/program_runner.h"

extern char** environ;

namespace {

using command = std::vector<std::string>;

// Returns the full name of program on PATH, or an empty text.
std::string on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

const std::string& strace_program() {
  static const std::string program = on_path("strace");
  return program;
}

// Returns true when the ELF program at path names no program interpreter:
// linked statically, every call it makes is its own.
bool statically_linked(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      bytes[EI_CLASS] != ELFCLASS64)
    return false;
  std::memcpy(&header, bytes.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize;
    Elf64_Phdr program;
    if (at + sizeof program > bytes.size()) return false;
    std::memcpy(&program, bytes.data() + at, sizeof program);
    if (program.p_type == PT_INTERP) return false;
  }
  return true;
}

// Skips unless strace can inject faults into the static Linux program.
#define SKIP_UNLESS_INJECTION()                                                               \
  if (testing_windows_program()) GTEST_SKIP() << "strace injects into Linux programs only";   \
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed: no fault injection"; \
  if (!statically_linked(program_under_test()))                                               \
  GTEST_SKIP() << "needs the statically linked release program: a dynamic one's loader "     \
                  "and sanitizers make file calls of their own"

#define SKIP_UNLESS_ROOT(what) \
  if (geteuid() != 0) GTEST_SKIP() << "needs root to " << what

// Returns the bytes of the file at path, or a text in <> that no event file
// starts with: "<missing>", "<not a file>", or its size when it is too
// large to compare (a file made sparse and huge).
std::string contents(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return "<missing>";
  if (!S_ISREG(status.st_mode)) return "<not a file>";
  if (status.st_size > (64 << 20)) return "<" + std::to_string(status.st_size) + " bytes>";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<unreadable>";
  std::string bytes;
  char buffer[65536];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(count));
  close(fd);
  return count < 0 ? "<unreadable>" : bytes;
}

// Starts words in folder, with standard output and errors going to out and
// err (or nowhere when empty); returns the process id. Safe from threads.
pid_t spawn_in(const command& words, const std::string& folder, const std::string& out = "",
               const std::string& err = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Runs words in folder; returns the status as program_run's.
int run_in(const command& words, const std::string& folder, const std::string& out = "",
           const std::string& err = "") {
  pid_t child = spawn_in(words, folder, out, err);
  return child < 0 ? -1 : wait_for_program(child);
}

command dayturn(const std::string& name) { return {program_under_test(), name}; }

// Returns cmd under strace with the given injections (CALL:ACTION:when=N).
command injected(const std::vector<std::string>& injections, const command& cmd) {
  command words{strace_program(), "-f", "-qq", "-o", "/dev/null"};
  for (const std::string& injection : injections) {
    words.push_back("-e");
    words.push_back("inject=" + injection);
  }
  words.insert(words.end(), cmd.begin(), cmd.end());
  return words;
}

// Returns cmd run as user uid of group gid and no other groups.
command as_user(unsigned uid, unsigned gid, const command& cmd) {
  command words{on_path("setpriv"), "--reuid=" + std::to_string(uid),
                "--regid=" + std::to_string(gid), "--clear-groups", "--"};
  words.insert(words.end(), cmd.begin(), cmd.end());
  return words;
}

// The calls that reach files, the random source and the limits, as strace
// names them on x86-64: every occurrence of each that a run makes fails or
// meets a kill in turn.
constexpr const char* FILE_CALLS =
    "openat,open,creat,close,read,pread64,readv,preadv,preadv2,write,pwrite64,writev,"
    "pwritev,pwritev2,lseek,fdatasync,fsync,syncfs,sync_file_range,ftruncate,truncate,"
    "fallocate,unlink,unlinkat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,"
    "mkdir,mkdirat,newfstatat,fstat,stat,lstat,statx,readlink,readlinkat,access,faccessat,"
    "faccessat2,flock,fcntl,getrandom,fchmod,fchmodat,fchown,fchownat,fgetxattr,fsetxattr,"
    "fremovexattr,flistxattr,getxattr,lgetxattr,getdents64,dup,dup2,dup3,prlimit64";

// The calls that write, which also fail for a full disk or a size limit.
bool writes(const std::string& call) {
  return call == "write" || call == "pwrite64" || call == "writev" || call == "pwritev" ||
         call == "pwritev2" || call == "fallocate";
}

struct call_count {
  std::string name;
  int count;
};

// Runs cmd in folder under strace; returns its file calls in the order
// first made, with how many times each is made.
std::vector<call_count> trace_calls(const command& cmd, const std::string& folder,
                                    const std::string& trace) {
  command words{strace_program(), "-f", "-qq", "-o", trace, "-e",
                std::string("trace=") + FILE_CALLS};
  words.insert(words.end(), cmd.begin(), cmd.end());
  run_in(words, folder);
  std::vector<call_count> calls;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::size_t at = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = at;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) ||
                                 line[end] == '_'))
      ++end;
    if (end == at || end >= line.size() || line[end] != '(') continue;
    std::string name = line.substr(at, end - at);
    auto found = std::find_if(calls.begin(), calls.end(),
                              [&](const call_count& c) { return c.name == name; });
    if (found == calls.end()) {
      calls.push_back({name, 1});
    } else {
      ++found->count;
    }
  }
  return calls;
}

int count_of(const std::vector<call_count>& calls, const std::string& name) {
  for (const call_count& c : calls) {
    if (c.name == name) return c.count;
  }
  return 0;
}

// A folder made under base that lives as long as the object.
class case_folder {
 public:
  explicit case_folder(const std::string& base) {
    std::string pattern = base + "/case-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~case_folder() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  case_folder(const case_folder&) = delete;
  case_folder& operator=(const case_folder&) = delete;
  bool made() const { return !root_.empty(); }
  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

// Returns original and the files that count clean runs make of it in turn.
std::vector<std::string> rolls_of(const std::string& original, int count) {
  std::vector<std::string> rolls{original};
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), original);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(run_in(dayturn("WEEK"), folder.root()), 0) << "a clean run failed";
    rolls.push_back(contents(folder.path("WEEK.evt")));
  }
  return rolls;
}

// Returns how many days rolls shows file advanced, or -1 for a mix.
int days_rolled(const std::string& file, const std::vector<std::string>& rolls) {
  for (std::size_t i = 0; i < rolls.size(); ++i) {
    if (file == rolls[i]) return static_cast<int>(i);
  }
  return -1;
}

// --- Every file call fails or meets a kill in turn --------------------------

struct inject_input {
  const char* name;
  std::string original;  // the event file before any run
  bool recovers;         // starts from a mixed file and a complete journal
};

const std::string& sample_rolled() {
  static const std::string rolled = [] {
    std::vector<std::string> rolls =
        rolls_of(read_file(std::string(DAYTURN_TEST_DATA) + "/../../examples/week.evt"), 1);
    return rolls.back();
  }();
  return rolled;
}

// The inputs, with the bytes after the entries cut to a part of their size
// where each call is slow (through FUSE).
std::vector<inject_input> inject_inputs(std::size_t part) {
  return {
      {"sample_rolled", sample_rolled(), false},
      {"full_lines", full_lines("123189"), false},
      {"full_lines_ctrlz", full_lines("123189") + "\x1a", false},
      {"growing_rest", twelve("123189", "\n", rest_bytes((256 << 10) / part)), false},
      {"shrinking_rest", twelve("01/15/89", "\r\n", rest_bytes((3 << 20) / part)), false},
      {"recovery", twelve("01/15/89", "\r\n", rest_bytes((512 << 10) / part)), true},
  };
}

// One input as the injected runs start from it.
struct prepared_input {
  inject_input input;
  std::vector<std::string> rolls;  // the original and two clean runs' files
  std::string start;               // the event file when the run starts
  std::string journal;             // the journal beside it, if any
  std::vector<call_count> calls;
};

struct injected_run {
  std::size_t input;
  std::string call;
  int when;
  std::string action;
};

// How one injected run and the clean runs after it came out.
enum outcome { NORMAL, REFUSED, WRITE_FAILED, KILLED, OUTCOMES };
constexpr const char* OUTCOME_NAMES[OUTCOMES] = {"0", "1-3", "4", "killed"};

struct run_verdict {
  int outcome = -1;  // -1: none of the outcomes
  int next = -1;     // days the clean run left: 1 or 2, else -1
  std::string fault;
};

// A mixed file: the first half of a rewrite over the old file.
std::string half_written(const std::string& original, const std::string& rolled) {
  return rolled.substr(0, rolled.size() / 2) + original.substr(rolled.size() / 2);
}

// Returns the system's words for the error strace injects as name.
std::string injected_error_text(const std::string& name) {
  const struct {
    const char* name;
    int error;
  } errors[] = {{"EIO", EIO}, {"EFBIG", EFBIG}, {"ENOSPC", ENOSPC}};
  for (const auto& e : errors) {
    if (name == e.name) return std::strerror(e.error);
  }
  ADD_FAILURE() << "no words known for " << name;
  return name;
}

run_verdict judge_run(const prepared_input& p, const injected_run& r, const std::string& base,
                      std::size_t index) {
  run_verdict verdict;
  const std::string where = r.call + ":" + r.action + ":when=" + std::to_string(r.when) + ": ";
  const std::string job = base + "/run" + std::to_string(index);
  const std::string folder = job + "/f";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string event = folder + "/WEEK.evt";
  const std::string journal = folder + "/WEEK.evt-journal";
  if (!write_file(event, p.start) || (!p.journal.empty() && !write_file(journal, p.journal))) {
    verdict.fault = where + "cannot lay out the files";
    std::filesystem::remove_all(job, ignored);
    return verdict;
  }
  const int status = run_in(injected({r.call + ":" + r.action + ":when=" + std::to_string(r.when)},
                                     dayturn("WEEK")),
                            folder, job + "/out", job + "/err");
  const std::string errors = contents(job + "/err");
  const std::string after = contents(event);
  const std::string& original = p.rolls[0];
  // A run that ends normally tells nothing on the error stream but that
  // it undid an interrupted rewrite first; one that fails tells why in
  // the program's own lines, and where it says the file is as it was, it
  // is.
  std::string foreign_line;
  bool told = false;
  for (std::size_t at = 0; at < errors.size() && errors != "<missing>";) {
    std::size_t end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    const std::string line = errors.substr(at, end - at);
    if (line.compare(0, 9, "dayturn: ") != 0) foreign_line = line;
    if (!line.empty() && line.find(": an interrupted rewrite was undone first: ") == std::string::npos)
      told = true;
    at = end + 1;
  }
  // A failure the run tells is named by the error the call met.
  const std::string injected_error =
      r.action.rfind("error=", 0) == 0 ? injected_error_text(r.action.substr(6)) : "";
  if (!foreign_line.empty()) {
    verdict.fault = where + "strace or the program wrote errors: " + foreign_line.substr(0, 200);
  } else if (told && status == 0) {
    verdict.fault = where + "status 0, and errors: " + errors.substr(0, 200);
  } else if (!told && status != 0 && status != 128 + SIGKILL) {
    verdict.fault = where + "status " + std::to_string(status) + " without a word why";
  } else if (errors.find("Success") != std::string::npos) {
    verdict.fault = where + "a line says Success: " + errors.substr(0, 200);
  } else if (told && status != 0 && !injected_error.empty() &&
             errors.find(injected_error) == std::string::npos) {
    verdict.fault = where + "the lines do not name " + injected_error + ": " + errors.substr(0, 200);
  } else if (status != 0 && errors.find("as it was") != std::string::npos &&
             after != p.start && after != original) {
    verdict.fault = where + "said the file is as it was, and it is not: " + errors.substr(0, 200);
  } else if (status == 0) {
    verdict.outcome = NORMAL;
    if (after != p.rolls[1]) verdict.fault = where + "status 0 without the new file";
  } else if (status >= 1 && status <= 3) {
    verdict.outcome = REFUSED;
    if (after != p.start && after != original)
      verdict.fault = where + "status " + std::to_string(status) + " changed the file";
  } else if (status == 4) {
    verdict.outcome = WRITE_FAILED;
  } else if (status == 128 + SIGKILL) {
    verdict.outcome = KILLED;
  } else {
    verdict.fault = where + "status " + std::to_string(status);
  }
  if (verdict.fault.empty()) {
    // A clean run, or two when the first fails, must leave the original
    // rolled once (the injected run undone or refused) or twice.
    int clean = run_in(dayturn("WEEK"), folder);
    if (clean != 0) clean = run_in(dayturn("WEEK"), folder);
    const int days = days_rolled(contents(event), p.rolls);
    if (clean != 0) {
      verdict.fault = where + "the clean runs after it end with status " + std::to_string(clean);
    } else if (days != 1 && days != 2) {
      verdict.fault = where + "the clean run after it left neither one roll nor two";
    } else if (std::filesystem::exists(std::filesystem::symlink_status(journal, ignored))) {
      verdict.fault = where + "the clean run after it left a journal";
    } else {
      verdict.next = days;
    }
  }
  std::filesystem::remove_all(job, ignored);
  return verdict;
}

// Runs jobs in parallel on every core, count of them, calling work(i).
void in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  const unsigned threads = std::max(2u, std::min(16u, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) work(i);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

// Injects every fault into every file call of every input in folders under
// base; prints the table and judges each input as "Inject.<label>.<input>".
void inject_everywhere(const std::string& base, const std::string& label, std::size_t part = 1) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<prepared_input> prepared;
  for (inject_input& input : inject_inputs(part)) {
    prepared_input p{input, rolls_of(input.original, 2), input.original, "", {}};
    if (input.recovers) {
      p.start = half_written(input.original, p.rolls[1]);
      p.journal = complete_journal(input.original, "WEEK.evt");
    }
    case_folder folder(base);
    ASSERT_TRUE(folder.made()) << "cannot make a folder under " << base;
    write_file(folder.path("WEEK.evt"), p.start);
    if (!p.journal.empty()) write_file(folder.path("WEEK.evt-journal"), p.journal);
    p.calls = trace_calls(dayturn("WEEK"), folder.root(), folder.path("../trace-" + label));
    std::remove(folder.path("../trace-" + label).c_str());
    ASSERT_FALSE(p.calls.empty()) << input.name << ": no file calls traced";
    prepared.push_back(std::move(p));
  }

  std::vector<injected_run> runs;
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    for (const call_count& call : prepared[i].calls) {
      std::vector<std::string> actions{"error=EIO", "signal=KILL"};
      if (writes(call.name)) {
        actions.push_back("error=EFBIG");
        actions.push_back("error=ENOSPC");
      }
      for (int when = 1; when <= call.count; ++when) {
        for (const std::string& action : actions) runs.push_back({i, call.name, when, action});
      }
    }
  }
  std::vector<run_verdict> verdicts(runs.size());
  in_parallel(runs.size(), [&](std::size_t i) {
    verdicts[i] = judge_run(prepared[runs[i].input], runs[i], base, i);
  });

  std::printf("Every file call failing or killed, on %s (%s):\n", label.c_str(), base.c_str());
  std::printf("%-17s %6s %8s %6s %6s %6s %7s %10s %6s %5s\n", "input", "calls", "injected",
              OUTCOME_NAMES[0], OUTCOME_NAMES[1], OUTCOME_NAMES[2], OUTCOME_NAMES[3],
              "next:once", "twice", "bad");
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    int calls = 0;
    for (const call_count& call : prepared[i].calls) calls += call.count;
    int total = 0, by_outcome[OUTCOMES] = {}, once = 0, twice = 0;
    std::vector<std::string> faults;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      if (runs[r].input != i) continue;
      ++total;
      const run_verdict& v = verdicts[r];
      if (v.outcome >= 0) ++by_outcome[v.outcome];
      once += v.next == 1;
      twice += v.next == 2;
      if (!v.fault.empty()) faults.push_back(v.fault);
    }
    std::printf("%-17s %6d %8d %6d %6d %6d %7d %10d %6d %5zu\n", prepared[i].input.name, calls,
                total, by_outcome[0], by_outcome[1], by_outcome[2], by_outcome[3], once, twice,
                faults.size());
    std::string calls_made;
    for (const call_count& call : prepared[i].calls)
      calls_made += " " + call.name + "=" + std::to_string(call.count);
    std::printf("%17s  calls:%s\n", "", calls_made.c_str());
    // The first faults tell the story; the count tells the rest.
    if (faults.size() > 12) {
      const std::size_t more = faults.size() - 12;
      faults.resize(12);
      faults.push_back("... and " + std::to_string(more) + " more");
    }
    expect_no_faults("Inject." + label + "." + prepared[i].input.name, faults);
  }
  std::printf("%zu injected runs in %.1f s\n", runs.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// A folder for the local cases: on tmpfs where there is one, so that
// thousands of runs do not wait on a disk, else under TMPDIR.
class local_base {
 public:
  local_base() {
    struct stat status;
    const char* tmp = std::getenv("TMPDIR");
    std::string parent = stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) &&
                                 access("/dev/shm", W_OK) == 0
                             ? "/dev/shm"
                             : (tmp && *tmp ? tmp : "/tmp");
    std::string pattern = parent + "/dayturn-inject-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    // Other users run in the cases that need them.
    chmod(root_.c_str(), 0755);
  }
  ~local_base() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  local_base(const local_base&) = delete;
  local_base& operator=(const local_base&) = delete;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

TEST(Inject, EveryFileCallFailsOrIsKilled) {
  SKIP_UNLESS_INJECTION();
  local_base base;
  ASSERT_FALSE(base.root().empty());
  inject_everywhere(base.root(), "local");
}

// --- What a single injection cannot make --------------------------------------

// Where a case runs: a folder on some file system, and what it can hold.
struct place {
  std::string label;
  std::string root;
  bool owners;        // files keep the owners and modes given them
  bool ignores_case;  // names match whatever their case
};

// The shrinking file of the cases: twelve entries whose dates lose their
// '/', and 2 MiB after them that the rewrite moves.
constexpr std::size_t CASE_REST = 2u << 20;
const std::string& shrinking() {
  static const std::string file = twelve("01/15/89", "\r\n", rest_bytes(CASE_REST));
  return file;
}
const std::vector<std::string>& shrinking_rolls() {
  static const std::vector<std::string> rolls = rolls_of(shrinking(), 4);
  return rolls;
}

// Returns the pwrite64 call at which cmd, run in a copy of the folder that
// setup lays out, is halfway through moving the rest: the move is the
// last writes but two of a run (the entries' and the journal's zeroed
// header), one per step of the copy buffer.
int inside_the_move(const std::string& base, const std::function<void(const case_folder&)>& setup,
                    const command& cmd) {
  case_folder probe(base);
  setup(probe);
  std::vector<call_count> calls = trace_calls(cmd, probe.root(), probe.root() + ".trace");
  std::remove((probe.root() + ".trace").c_str());
  return count_of(calls, "pwrite64") - 2 - static_cast<int>(CASE_REST / COPY_BUFFER_SIZE) / 2;
}

// Checks that the clean runs cmds, one after another in folder, each end
// with status 0 and advance the file by one day, the first from one roll
// or two (the killed run undone or finished); adds faults.
void expect_clean_runs(const case_folder& folder, const std::string& file,
                       const std::vector<command>& cmds, std::vector<std::string>& faults,
                       const std::vector<std::string>& rolls = shrinking_rolls()) {
  int last = -1;
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    const int status = run_in(cmds[i], folder.root());
    const int days = days_rolled(contents(folder.path(file)), rolls);
    std::string run = "run " + std::to_string(i + 1) + " (" + cmds[i].back() + ")";
    if (status != 0) faults.push_back(run + " ended with status " + std::to_string(status));
    if (i == 0 && days != 1 && days != 2) {
      faults.push_back(run + " left a mix: neither one roll nor two of the original");
    } else if (i > 0 && days != last + 1) {
      faults.push_back(run + (days < 0 ? " left a mix" : days <= last ? " undid earlier runs"
                                                                     : " rolled more than once"));
    }
    if (days < 0 || status != 0) return;
    last = days;
  }
}

constexpr unsigned NOBODY = 65534;   // a file's owner
constexpr unsigned MEMBER = 64000;   // a member of the file's group
constexpr unsigned SHARED = 64001;   // the group

// What a case needs of the place it runs in, beyond files and folders.
enum place_need { ANY_PLACE, OWNERS, IGNORED_CASE, KEPT_CASE, LINKS_AND_SOCKETS };

struct special_case {
  const char* name;
  // What must hold, for the test's output.
  const char* holds;
  // Runs the case in a folder of its own under p; returns why it cannot
  // run there, or an empty text, with faults added.
  std::string (*run)(const place& p, const case_folder& folder, std::vector<std::string>& faults);
  place_need needs = ANY_PLACE;
};

std::string symlink_kill(const place& p, const case_folder& folder,
                         std::vector<std::string>& faults) {
  auto setup = [](const case_folder& f) {
    write_file(f.path("WEEK.evt"), shrinking());
    return symlink("WEEK.evt", f.path("LINK.evt").c_str()) == 0;
  };
  if (!setup(folder)) return p.label + " cannot hold a symbolic link";
  const int when = inside_the_move(p.root, setup, dayturn("LINK"));
  run_in(injected({"pwrite64:signal=KILL:when=" + std::to_string(when)}, dayturn("LINK")),
         folder.root());
  expect_clean_runs(folder, "WEEK.evt", {dayturn("WEEK"), dayturn("LINK")}, faults);
  return "";
}

std::string root_journal_then_owner(const place& p, const case_folder& folder,
                                    std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to run as the file's owner";
  auto setup = [](const case_folder& f) {
    write_file(f.path("WEEK.evt"), shrinking());
    chown(f.path("WEEK.evt").c_str(), NOBODY, NOBODY);
    chmod(f.root().c_str(), 01777);
  };
  setup(folder);
  const int when = inside_the_move(p.root, setup, dayturn("WEEK"));
  run_in(injected({"pwrite64:signal=KILL:when=" + std::to_string(when)}, dayturn("WEEK")),
         folder.root());
  expect_clean_runs(folder, "WEEK.evt", {as_user(NOBODY, NOBODY, dayturn("WEEK")), dayturn("WEEK")},
                    faults);
  return "";
}

// The journal's name is the file's whole name and a suffix: two files
// whose names differ only in case, where a folder keeps case, have a
// journal each. WEEK.EVT is killed before its cut; WEEK.EVt's run keeps
// its own text, and WEEK.EVT's next run puts WEEK.EVT back.
std::string case_kept_names(const place&, const case_folder& folder,
                            std::vector<std::string>& faults) {
  const std::string small = twelve("02/02/90");
  const std::vector<std::string> small_rolls = rolls_of(small, 1);
  write_file(folder.path("WEEK.EVT"), shrinking());
  write_file(folder.path("WEEK.EVt"), small);
  run_in(injected({"ftruncate:signal=KILL:when=1"}, dayturn("WEEK.EVT")), folder.root());
  if (!file_exists(folder.path("WEEK.EVT-journal")))
    faults.push_back("the killed run left no journal of its own");
  const int status = run_in(dayturn("WEEK.EVt"), folder.root());
  if (status != 0 || contents(folder.path("WEEK.EVt")) != small_rolls[1])
    faults.push_back("the run on WEEK.EVt ended with status " + std::to_string(status) +
                     (status == 0 ? " and another file's bytes" : ""));
  expect_clean_runs(folder, "WEEK.EVT", {dayturn("WEEK.EVT")}, faults);
  return "";
}

// A lock that another program holds on a journal that names the file is
// no sign of a live run (a run holds the event file's lock, not the
// journal's): the journal is played back all the same.
std::string locked_journal(const place&, const case_folder& folder,
                           std::vector<std::string>& faults) {
  write_file(folder.path("WEEK.evt"), shrinking());
  run_in(injected({"ftruncate:signal=KILL:when=1"}, dayturn("WEEK")), folder.root());
  const int held = open(folder.path("WEEK.evt-journal").c_str(), O_RDONLY | O_CLOEXEC);
  if (held < 0 || flock(held, LOCK_EX | LOCK_NB) != 0) {
    if (held >= 0) close(held);
    return "cannot lock the killed run's journal";
  }
  expect_clean_runs(folder, "WEEK.evt", {dayturn("WEEK"), dayturn("WEEK")}, faults);
  close(held);
  return "";
}

// A finished run that cannot remove its retired journal (a sticky folder,
// a journal of another user's) leaves it; the next run writes over it as
// its own, so a kill of that run is undone as any other.
std::string leftover_reused(const place&, const case_folder& folder,
                            std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to run as two users";
  // Entries longer than a sector: every rewrite journals them.
  const std::string original = full_lines("123189");
  const std::vector<std::string> rolls = rolls_of(original, 3);
  write_file(folder.path("WEEK.evt"), original);
  chown(folder.path("WEEK.evt").c_str(), NOBODY, NOBODY);
  chmod(folder.path("WEEK.evt").c_str(), 0666);
  chmod(folder.root().c_str(), 01777);
  const command member = as_user(MEMBER, MEMBER, dayturn("WEEK"));
  const command owner = as_user(NOBODY, NOBODY, dayturn("WEEK"));
  // Killed before the file's sync, the second of a journaled run's: the
  // member's journal, which the owner may not remove from the folder.
  const std::string before_sync = "fdatasync:signal=KILL:when=2";
  run_in(injected({before_sync}, member), folder.root());
  if (run_in(owner, folder.root()) != 0) faults.push_back("the owner's first run failed");
  if (!file_exists(folder.path("WEEK.evt-journal")))
    return "the owner could remove the member's journal: nothing is left over";
  // The folder keeps the name, not the saved bytes: the file is cut to its header.
  const std::string left = contents(folder.path("WEEK.evt-journal"));
  if (left.size() > JOURNAL_HEADER_SIZE)
    faults.push_back("the leftover kept " + std::to_string(left.size()) + " bytes, not its header");
  run_in(injected({before_sync}, owner), folder.root());
  const int status = run_in(owner, folder.root());
  const int days = days_rolled(contents(folder.path("WEEK.evt")), rolls);
  if (status != 0 || days != 2)
    faults.push_back("after the kill over the leftover: status " + std::to_string(status) + ", " +
                     (days < 0 ? "a mix" : std::to_string(days) + " days, not 2"));
  return "";
}

// With an access list, a file's group bits show the list's mask: the
// journal takes its group's rights from the file's own group entry, so
// that no member who may only read the file may write the journal. A list
// of hundreds of entries (tmpfs, XFS and ext4 take them) is read whole.
// Where the list cannot be read, no journal can be given its rights: the
// run stops with status 4 before any byte changes, naming the error.
std::string access_list_journal(const place& p, const case_folder& folder,
                                std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to give the file to a user and a group";
  if (on_path("setfacl").empty()) return "setfacl is not installed (Debian package acl)";
  chmod(folder.root().c_str(), 0755);
  const struct {
    int named;        // the users the list names
    bool unreadable;  // the read of the file's list fails
  } cases[] = {{1, false}, {600, false}, {1, true}};
  for (const auto& c : cases) {
    const int named = c.named;
    case_folder listed(folder.root());
    write_file(listed.path("WEEK.evt"), shrinking());
    chown(listed.path("WEEK.evt").c_str(), NOBODY, SHARED);
    chmod(listed.root().c_str(), 01777);
    // The member may write the file; the other named users only read it.
    std::string entries = "u::rw\ng::r\nm::rw\no::r\nu:" + std::to_string(MEMBER) + ":rw\n";
    for (int user = 1; user < named; ++user) entries += "u:" + std::to_string(70000 + user) + ":r\n";
    const std::string list = listed.root() + ".acl";
    write_file(list, entries);
    const int set = run_in({on_path("setfacl"), "-M", list, listed.path("WEEK.evt")}, listed.root());
    std::remove(list.c_str());
    if (set != 0) return p.label + " takes no access list of " + std::to_string(named) + " users";
    const std::string what =
        std::to_string(named) + " named users" + (c.unreadable ? ", the list unread: " : ": ");
    const std::string journal = listed.path("WEEK.evt-journal");
    if (c.unreadable) {
      // The first read of an access list is the file's, as the journal is made.
      const std::string err = listed.root() + ".err";
      const int status = run_in(injected({"fgetxattr:error=EIO:when=1"},
                                         as_user(NOBODY, SHARED, dayturn("WEEK"))),
                                listed.root(), "", err);
      const std::string told = contents(err);
      std::remove(err.c_str());
      if (status != 4) faults.push_back(what + "status " + std::to_string(status) + ", not 4");
      if (contents(listed.path("WEEK.evt")) != shrinking()) faults.push_back(what + "the file changed");
      if (file_exists(journal)) faults.push_back(what + "a journal was left");
      if (told.find(std::strerror(EIO)) == std::string::npos)
        faults.push_back(what + "no line names the error: " + told.substr(0, 200));
      continue;
    }
    run_in(injected({"ftruncate:signal=KILL:when=1"}, as_user(NOBODY, SHARED, dayturn("WEEK"))),
           listed.root());
    struct stat status;
    if (lstat(journal.c_str(), &status) != 0) {
      faults.push_back(what + "the killed run left no journal");
    } else if ((status.st_mode & 0070) != 0040 ||
               getxattr(journal.c_str(), "system.posix_acl_access", nullptr, 0) > 0) {
      char mode[16];
      std::snprintf(mode, sizeof mode, "%03o", status.st_mode & 0777);
      faults.push_back(what + "the journal's mode is " + mode +
                       " or it has an access list: not the group entry's r");
    }
    std::vector<std::string> found;
    expect_clean_runs(listed, "WEEK.evt", {as_user(NOBODY, SHARED, dayturn("WEEK"))}, found);
    for (const std::string& fault : found) faults.push_back(what + fault);
  }
  return "";
}

// A rewrite that must go without a journal (the folder takes no new file
// from this user) says so on the error stream, and rolls the file.
std::string refused_journal_said(const place& p, const case_folder& folder,
                                 std::vector<std::string>& faults) {
  write_file(folder.path("WEEK.evt"), shrinking());
  chmod(folder.path("WEEK.evt").c_str(), 0666);
  command cmd = dayturn("WEEK");
  if (geteuid() == 0) {
    if (!p.owners) return p.label + " shows one owner for every file";
    cmd = as_user(NOBODY, NOBODY, cmd);
  }
  chmod(folder.root().c_str(), 0555);
  const std::string err = folder.root() + ".err";
  const int status = run_in(cmd, folder.root(), "", err);
  chmod(folder.root().c_str(), 0700);
  const std::string told = contents(err);
  std::remove(err.c_str());
  if (status != 0) faults.push_back("status " + std::to_string(status) + ", not 0");
  if (contents(folder.path("WEEK.evt")) != shrinking_rolls()[1])
    faults.push_back("the file was not rolled");
  if (told.rfind("dayturn: WEEK.evt: rewritten without a journal: ", 0) != 0)
    faults.push_back("no line said the rewrite went without a journal: " + told.substr(0, 200));
  return "";
}

std::string size_limit(const place&, const case_folder& folder,
                       std::vector<std::string>& faults) {
  write_file(folder.path("WEEK.evt"), shrinking());
  program_run run = run_dayturn_program(folder.root(), {"WEEK"}, 1 << 20);
  if (run.status != 4) faults.push_back("status " + std::to_string(run.status) + ", not 4");
  if (contents(folder.path("WEEK.evt")) != shrinking())
    faults.push_back("the file changed under the size limit");
  expect_clean_runs(folder, "WEEK.evt", {dayturn("WEEK")}, faults);
  return "";
}

// Checks that a run with what make put at the journal's name rolls the
// file and leaves that alone.
std::string run_beside(const case_folder& folder, std::vector<std::string>& faults,
                       const command& cmd = dayturn("WEEK")) {
  const std::vector<std::string> rolls = rolls_of(full_lines("123189"), 1);
  const int status = run_in(cmd, folder.root());
  if (status != 0) faults.push_back("status " + std::to_string(status) + ", not 0");
  if (contents(folder.path("WEEK.evt")) != rolls[1]) faults.push_back("the file was not rolled");
  return "";
}

// Checks that a run with something else at the journal's name stops with
// status 4 before the file changes.
void stopped_beside(const case_folder& folder, std::vector<std::string>& faults,
                    const command& cmd = dayturn("WEEK")) {
  const int status = run_in(cmd, folder.root());
  if (status != 4) faults.push_back("status " + std::to_string(status) + ", not 4");
  if (contents(folder.path("WEEK.evt")) != full_lines("123189"))
    faults.push_back("the file changed");
}

std::string directory_at_journal(const place&, const case_folder& folder,
                                 std::vector<std::string>& faults) {
  write_file(folder.path("WEEK.evt"), full_lines("123189"));
  mkdir(folder.path("WEEK.evt-journal").c_str(), 0755);
  stopped_beside(folder, faults);
  struct stat status;
  if (stat(folder.path("WEEK.evt-journal").c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    faults.push_back("the directory at the journal's name is gone");
  return "";
}

std::string socket_at_journal(const place& p, const case_folder& folder,
                              std::vector<std::string>& faults) {
  write_file(folder.path("WEEK.evt"), full_lines("123189"));
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = folder.path("WEEK.evt-journal");
  if (name.size() >= sizeof address.sun_path) return "the folder's name is too long for a socket";
  std::strcpy(address.sun_path, name.c_str());
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  if (!bound) return p.label + " cannot hold a socket";
  stopped_beside(folder, faults);
  struct stat status;
  if (lstat(name.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
    faults.push_back("the socket at the journal's name is gone");
  return "";
}

// Puts a file of NOBODY's in a folder anyone may add to, and beside it, at
// its journal's name, a 0600 file of owner's that NOBODY may not read.
void plant_unreadable(const case_folder& folder, unsigned owner) {
  write_file(folder.path("WEEK.evt"), full_lines("123189"));
  chown(folder.path("WEEK.evt").c_str(), NOBODY, NOBODY);
  chmod(folder.root().c_str(), 01777);
  write_file(folder.path("WEEK.evt-journal"), "planted");
  chown(folder.path("WEEK.evt-journal").c_str(), owner, owner);
  chmod(folder.path("WEEK.evt-journal").c_str(), 0600);
}

// Another user's file there is no journal of this file's: it is left
// alone, and the rewrite that needs its name stops.
std::string unreadable_file_at_journal(const place&, const case_folder& folder,
                                       std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to plant a file another user cannot read";
  plant_unreadable(folder, MEMBER);
  stopped_beside(folder, faults, as_user(NOBODY, NOBODY, dayturn("WEEK")));
  if (contents(folder.path("WEEK.evt-journal")) != "planted")
    faults.push_back("the planted file at the journal's name changed");
  return "";
}

// The superuser's is one the owner cannot read but must trust, as the
// superuser could have written the event file too: the run cannot tell
// the file's state and stops with status 3, changing nothing. (A run of
// the superuser's hands its journal to the file's owner, so only a planted
// file stands there.)
std::string root_file_at_journal(const place&, const case_folder& folder,
                                 std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to plant a file another user cannot read";
  plant_unreadable(folder, 0);
  const int status = run_in(as_user(NOBODY, NOBODY, dayturn("WEEK")), folder.root());
  if (status != 3) faults.push_back("status " + std::to_string(status) + ", not 3");
  if (contents(folder.path("WEEK.evt")) != full_lines("123189"))
    faults.push_back("the file changed");
  if (contents(folder.path("WEEK.evt-journal")) != "planted")
    faults.push_back("the planted file at the journal's name changed");
  return "";
}

// A file of NOBODY's that the group SHARED may write, in a folder anyone
// may add to; returns the runs of the owner and of the member.
void shared_file(const case_folder& f) {
  write_file(f.path("WEEK.evt"), shrinking());
  chown(f.path("WEEK.evt").c_str(), NOBODY, SHARED);
  chmod(f.path("WEEK.evt").c_str(), 0664);
  chmod(f.root().c_str(), 01777);
}

// Makes the shared file and kills run, one of its users' runs, inside the
// move.
void kill_shared_run(const place& p, const case_folder& folder, const command& run) {
  shared_file(folder);
  const int when = inside_the_move(p.root, shared_file, run);
  run_in(injected({"pwrite64:signal=KILL:when=" + std::to_string(when)}, run), folder.root());
}

std::string member_kill_then_owner(const place& p, const case_folder& folder,
                                   std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to run as two users";
  const command member = as_user(MEMBER, SHARED, dayturn("WEEK"));
  const command owner = as_user(NOBODY, SHARED, dayturn("WEEK"));
  kill_shared_run(p, folder, member);
  // The member's rewrite may have had no journal to protect it; whatever
  // the owner's run left, the member's next run does to it what a clean
  // run does: nothing the member's killed run left plays back over it.
  const int owner_status = run_in(owner, folder.root());
  const std::string after_owner = contents(folder.path("WEEK.evt"));
  // What a clean run makes of the owner's file, in a copy.
  scratch_folder copy;
  write_file(copy.path("WEEK.evt"), after_owner);
  const int want_status = run_in(dayturn("WEEK"), copy.root());
  const std::string want = contents(copy.path("WEEK.evt"));
  const int member_status = run_in(member, folder.root());
  if (member_status != want_status)
    faults.push_back("the member's next run ended with status " + std::to_string(member_status) +
                     ", a clean run on the owner's file with " + std::to_string(want_status));
  if (contents(folder.path("WEEK.evt")) != want)
    faults.push_back("the member's next run did not do to the owner's file what a clean run does" +
                     std::string(contents(folder.path("WEEK.evt")) == shrinking_rolls()[1]
                                     ? ": it played its journal back over the owner's run"
                                     : ""));
  if (days_rolled(after_owner, shrinking_rolls()) < 0)
    std::printf("member_kill_then_owner: the owner's run (status %d) found a mix: no journal "
                "it trusts protected the member's rewrite\n", owner_status);
  return "";
}

std::string owner_kill_then_member(const place& p, const case_folder& folder,
                                   std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to run as two users";
  const command member = as_user(MEMBER, SHARED, dayturn("WEEK"));
  const command owner = as_user(NOBODY, SHARED, dayturn("WEEK"));
  kill_shared_run(p, folder, owner);
  expect_clean_runs(folder, "WEEK.evt", {member, member, owner}, faults);
  return "";
}

// The first sync of a journaled rewrite is the journal's, and the first
// folder sync its entry's: a failure there ends the run before the file
// changes, so a kill inside the move that would have followed never comes.
std::string sync_fails_then_kill(const case_folder& folder, std::vector<std::string>& faults,
                                 const std::string& failure, const std::string& base) {
  auto setup = [](const case_folder& f) { write_file(f.path("WEEK.evt"), shrinking()); };
  setup(folder);
  const int when = inside_the_move(base, setup, dayturn("WEEK"));
  const int status = run_in(
      injected({failure, "pwrite64:signal=KILL:when=" + std::to_string(when)}, dayturn("WEEK")),
      folder.root());
  if (status != 4) faults.push_back("status " + std::to_string(status) + ", not 4");
  if (contents(folder.path("WEEK.evt")) != shrinking())
    faults.push_back("the file changed after the journal's sync failed");
  expect_clean_runs(folder, "WEEK.evt", {dayturn("WEEK")}, faults);
  return "";
}

std::string journal_sync_fails_then_kill(const place& p, const case_folder& folder,
                                         std::vector<std::string>& faults) {
  return sync_fails_then_kill(folder, faults, "fdatasync:error=EIO:when=1", p.root);
}

std::string folder_sync_fails_then_kill(const place& p, const case_folder& folder,
                                        std::vector<std::string>& faults) {
  return sync_fails_then_kill(folder, faults, "fsync:error=EIO:when=1", p.root);
}

std::string absurd_length(const place&, const case_folder& folder,
                          std::vector<std::string>& faults) {
  write_file(folder.path("WEEK.evt"), full_lines("123189"));
  // Nothing saved, under a valid checksum, claiming the file was 2^62-1
  // bytes long.
  journal_forgery absurd;
  absurd.length = absurd.tail = (1ull << 62) - 1;
  write_file(folder.path("WEEK.evt-journal"), forge_journal(absurd));
  run_beside(folder, faults);
  const std::string after = contents(folder.path("WEEK.evt"));
  if (after.size() > 0 && after[0] == '<') faults.push_back("the file became " + after);
  return "";
}

std::string spelling_kill(const place& p, const case_folder& folder,
                          std::vector<std::string>& faults) {
  auto setup = [](const case_folder& f) { write_file(f.path("WEEK.EVT"), shrinking()); };
  setup(folder);
  const int when = inside_the_move(p.root, setup, dayturn("WEEK.EVT"));
  run_in(injected({"pwrite64:signal=KILL:when=" + std::to_string(when)}, dayturn("WEEK.EVT")),
         folder.root());
  expect_clean_runs(folder, "WEEK.EVT", {dayturn("week.evt"), dayturn("WEEK.EVT")}, faults);
  return "";
}

// --- The event file's lock, its facts and its names ---------------------------

// What a run tells once it has waited about a second for the file's lock.
constexpr char WAITING[] = "waiting for the program that holds it locked";

// Returns a status as waitpid gives it, as program_run's.
int status_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Holds the lock on held, a file in folder, and starts cmds there, each
// telling its errors to a file of its own; once every run has said that
// it waits, calls between, lets the lock go and waits for the runs.
// Returns their statuses. A run that ends before it says that it waits
// took no turn: that is a fault, and so is one that has said nothing
// after 25 s (it says so after a second).
std::vector<int> after_holder(const case_folder& folder, const std::string& held,
                              const std::vector<command>& cmds, std::vector<std::string>& faults,
                              const std::function<void()>& between = {}) {
  std::vector<int> statuses(cmds.size(), -1);
  const int fd = open(folder.path(held).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    if (fd >= 0) close(fd);
    faults.push_back("cannot hold the lock of " + held);
    return statuses;
  }
  std::vector<pid_t> children;
  std::vector<std::string> errors;
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    errors.push_back(folder.root() + ".err" + std::to_string(i));
    children.push_back(spawn_in(cmds[i], folder.root(), "", errors.back()));
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    const std::string run = "run " + std::to_string(i + 1) + " (" + cmds[i].back() + ")";
    while (children[i] > 0 && contents(errors[i]).find(WAITING) == std::string::npos) {
      int status = 0;
      if (waitpid(children[i], &status, WNOHANG) == children[i]) {
        statuses[i] = status_of(status);
        children[i] = -1;
        faults.push_back(run + " ended with status " + std::to_string(statuses[i]) +
                         " while another held the lock: it took no turn");
      } else if (std::chrono::steady_clock::now() > until) {
        faults.push_back(run + " never said that it waits for the lock");
        break;
      } else {
        usleep(20 * 1000);
      }
    }
  }
  if (between) between();
  close(fd);
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    if (children[i] > 0) statuses[i] = wait_for_program(children[i]);
    std::remove(errors[i].c_str());
  }
  return statuses;
}

// Two runs wait for one holder, then take turns: the second reads the
// file as the first left it, however the first changed its length, so
// both roll it. Where the mount ignores case, the two runs name the file
// in two spellings and still take turns.
std::string runs_take_turns(const place& p, const case_folder& folder,
                            std::vector<std::string>& faults) {
  // Through FUSE each call is slow: a tenth of the rest there.
  const std::string rest = rest_bytes(p.label == "local" ? 20u << 20 : 2u << 20);
  const struct {
    const char* name;
    std::string original;
  } files[] = {
      {"shrinking", twelve("01/15/89", "\r\n", rest)},
      {"growing", twelve("123189", "\n", rest)},
  };
  const command second = dayturn(p.ignores_case ? "week.evt" : "WEEK.EVT");
  for (const auto& file : files) {
    const std::vector<std::string> rolls = rolls_of(file.original, 2);
    case_folder turns(folder.root());
    write_file(turns.path("WEEK.EVT"), file.original);
    std::vector<std::string> found;
    const std::vector<int> statuses =
        after_holder(turns, "WEEK.EVT", {dayturn("WEEK.EVT"), second}, found);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      if (statuses[i] != 0)
        found.push_back("run " + std::to_string(i + 1) + " ended with status " +
                        std::to_string(statuses[i]));
    }
    const int days = days_rolled(contents(turns.path("WEEK.EVT")), rolls);
    if (days != 2)
      found.push_back(days < 0 ? "the file is a mix" : std::to_string(days) + " days on, not 2");
    for (const std::string& fault : found) faults.push_back(std::string(file.name) + ": " + fault);
  }
  return "";
}

// A file removed while its run waits for the lock has no name left: the
// kernel's name for it ends in " (deleted)", which leads to no file, so
// no journal is made beside it under that name.
std::string deleted_while_waiting(const place&, const case_folder& folder,
                                  std::vector<std::string>& faults) {
  write_file(folder.path("D.evt"), shrinking());
  // Killed at the first cut it makes: the journal's, where it makes one,
  // else the file's.
  after_holder(folder, "D.evt", {injected({"ftruncate:signal=KILL:when=1"}, dayturn("D"))}, faults,
               [&] { unlink(folder.path("D.evt").c_str()); });
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder.root(), ignored))
    faults.push_back("the run left " + entry.path().filename().string());
  return "";
}

// Names of 248 to 255 bytes, longer than a typed name may be, reached
// through a symbolic link: their journal's name does not fit the folder,
// so the run goes as where no name fits, with no journal. A rewrite that
// needs none is told nothing; one that needs one says that it went
// without.
std::string names_too_long_for_a_journal(const place& p, const case_folder& folder,
                                         std::vector<std::string>& faults) {
  const struct {
    std::size_t length;
    std::string original;
    bool journaled;
  } cases[] = {
      {248, full_lines("123189"), true},
      {250, sample_rolled(), false},
      {255, sample_rolled(), false},
      {255, full_lines("123189"), true},
  };
  for (const auto& c : cases) {
    case_folder named(folder.root());
    const std::string name = std::string(c.length - 4, 'M') + ".evt";
    if (!write_file(named.path(name), c.original)) return p.label + " takes no such name";
    if (symlink(name.c_str(), named.path("X.evt").c_str()) != 0)
      return p.label + " cannot hold a symbolic link";
    const std::string err = named.root() + ".err";
    const int status = run_in(dayturn("X"), named.root(), "", err);
    const std::string told = contents(err);
    std::remove(err.c_str());
    const std::string what = std::to_string(c.length) + " bytes: ";
    if (status != 0) faults.push_back(what + "status " + std::to_string(status) + ": " + told);
    if (contents(named.path(name)) != rolls_of(c.original, 1)[1])
      faults.push_back(what + "the file was not rolled");
    if (c.journaled && told.rfind("dayturn: X.evt: rewritten without a journal: ", 0) != 0)
      faults.push_back(what + "no line said the rewrite went without a journal: " + told);
    if (!c.journaled && told != "<missing>" && !told.empty())
      faults.push_back(what + "a line where none is due: " + told);
  }
  return "";
}

// A folder this user may write and search but not read (a drop folder):
// the journal's entry is made durable all the same, and a run killed
// inside the move is undone by the next.
std::string drop_folder(const place& p, const case_folder& folder,
                        std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to run as a user who cannot read the folder";
  chmod(folder.root().c_str(), 0755);
  const command owner = as_user(NOBODY, NOBODY, dayturn("WEEK"));
  for (const mode_t mode : {0333, 01733}) {
    auto setup = [mode](const case_folder& f) {
      write_file(f.path("WEEK.evt"), shrinking());
      chown(f.path("WEEK.evt").c_str(), NOBODY, NOBODY);
      chmod(f.root().c_str(), mode);
    };
    case_folder drop(folder.root());
    setup(drop);
    const int when = inside_the_move(p.root, setup, owner);
    run_in(injected({"pwrite64:signal=KILL:when=" + std::to_string(when)}, owner), drop.root());
    std::vector<std::string> found;
    if (!file_exists(drop.path("WEEK.evt-journal")))
      found.push_back("the killed run left no journal: it went without one");
    expect_clean_runs(drop, "WEEK.evt", {owner, owner}, found);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    for (const std::string& fault : found) faults.push_back(std::string("folder ") + octal + ": " + fault);
  }
  return "";
}

// Whoever may write the file and may make a journal that later runs
// trust makes one: another user where everyone but the file's group may
// write it, and the owner outside the file's group, whose journal then
// lets no group in. Each is killed inside the move, and the next run
// undoes it.
std::string journal_for_every_writer(const place& p, const case_folder& folder,
                                     std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to run as other users";
  chmod(folder.root().c_str(), 0755);
  const struct {
    const char* name;
    unsigned owner, group;
    mode_t mode;
    unsigned user, user_group;
  } cases[] = {
      {"another user on a 0646 file", NOBODY, NOBODY, 0646, MEMBER, MEMBER},
      {"the owner outside the file's group", NOBODY, SHARED, 0664, NOBODY, NOBODY},
  };
  for (const auto& c : cases) {
    auto setup = [&c](const case_folder& f) {
      write_file(f.path("WEEK.evt"), shrinking());
      chown(f.path("WEEK.evt").c_str(), c.owner, c.group);
      chmod(f.path("WEEK.evt").c_str(), c.mode);
      chmod(f.root().c_str(), 01777);
    };
    const command run = as_user(c.user, c.user_group, dayturn("WEEK"));
    case_folder shared(folder.root());
    setup(shared);
    const int when = inside_the_move(p.root, setup, run);
    run_in(injected({"pwrite64:signal=KILL:when=" + std::to_string(when)}, run), shared.root());
    std::vector<std::string> found;
    if (!file_exists(shared.path("WEEK.evt-journal")))
      found.push_back("the killed run left no journal: it went without one");
    expect_clean_runs(shared, "WEEK.evt", {run, run}, found);
    for (const std::string& fault : found) faults.push_back(std::string(c.name) + ": " + fault);
  }
  return "";
}

// A retired journal that root's run left, which the file's owner may not
// write but may remove: the owner's run opens it to read, finds it
// retired and removes it.
std::string root_retired_journal(const place&, const case_folder& folder,
                                 std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to leave a journal of root's";
  const std::string original = full_lines("123189");
  const std::vector<std::string> rolls = rolls_of(original, 2);
  write_file(folder.path("WEEK.evt"), original);
  chown(folder.path("WEEK.evt").c_str(), NOBODY, NOBODY);
  chown(folder.root().c_str(), NOBODY, NOBODY);
  // The removal of root's retired journal refused, as a sticky folder would.
  if (run_in(injected({"unlink:error=EPERM:when=1"}, dayturn("WEEK")), folder.root()) != 0)
    faults.push_back("root's run that could not remove its journal failed");
  const std::string journal = folder.path("WEEK.evt-journal");
  if (!file_exists(journal)) return "root's run left no retired journal";
  chown(journal.c_str(), 0, 0);
  chmod(journal.c_str(), 0644);
  const int status = run_in(as_user(NOBODY, NOBODY, dayturn("WEEK")), folder.root());
  if (status != 0) faults.push_back("the owner's run ended with status " + std::to_string(status));
  if (contents(folder.path("WEEK.evt")) != rolls[2]) faults.push_back("the file is not 2 days on");
  if (file_exists(journal)) faults.push_back("root's retired journal is still there");
  return "";
}

// A journal of the file's owner and group, in the file's mode, with an
// access list that lets another user write it: someone who may not write
// the file may have written it. Left alone; the rewrite stops.
std::string listed_journal(const place& p, const case_folder& folder,
                           std::vector<std::string>& faults) {
  if (on_path("setfacl").empty()) return "setfacl is not installed (Debian package acl)";
  write_file(folder.path("WEEK.evt"), shrinking());
  chmod(folder.path("WEEK.evt").c_str(), 0664);
  const std::string journal = folder.path("WEEK.evt-journal");
  const std::string saved = complete_journal(shrinking(), "WEEK.evt");
  write_file(journal, saved);
  chmod(journal.c_str(), 0664);
  // The mask keeps the group's bits as they were: only the list tells.
  const std::string entries = "u:" + std::to_string(MEMBER) + ":rw,m::rw";
  if (run_in({on_path("setfacl"), "-m", entries, journal}, folder.root()) != 0 ||
      getxattr(journal.c_str(), "system.posix_acl_access", nullptr, 0) <= 0)
    return p.label + " keeps no access list";
  const int status = run_in(dayturn("WEEK"), folder.root());
  if (status != 4) faults.push_back("status " + std::to_string(status) + ", not 4");
  if (contents(folder.path("WEEK.evt")) != shrinking()) faults.push_back("the file changed");
  if (contents(journal) != saved) faults.push_back("the listed journal changed or went");
  return "";
}

// A folder that keeps every name (chattr +a): a finished run cannot
// remove its retired journal, so it cuts it to its header; the next run
// writes over it.
std::string append_only_folder(const place& p, const case_folder& folder,
                               std::vector<std::string>& faults) {
  if (geteuid() != 0) return "needs root to make a folder append-only";
  const std::string original = full_lines("123189");
  const std::vector<std::string> rolls = rolls_of(original, 2);
  write_file(folder.path("WEEK.evt"), original);
  if (run_in({on_path("chattr"), "+a", folder.root()}, folder.root()) != 0)
    return p.label + " takes no append-only flag";
  const int first = run_in(dayturn("WEEK"), folder.root());
  const std::string left = contents(folder.path("WEEK.evt-journal"));
  const int second = run_in(dayturn("WEEK"), folder.root());
  run_in({on_path("chattr"), "-a", folder.root()}, folder.root());
  if (first != 0 || second != 0)
    faults.push_back("statuses " + std::to_string(first) + " and " + std::to_string(second));
  if (left == "<missing>") return "the folder let the journal go";
  if (left.size() > JOURNAL_HEADER_SIZE)
    faults.push_back("the retired journal kept " + std::to_string(left.size()) +
                     " bytes: the saved bytes are still in it");
  if (contents(folder.path("WEEK.evt")) != rolls[2]) faults.push_back("the file is not 2 days on");
  return "";
}

const special_case SPECIAL_CASES[] = {
    {"symlink_kill", "killed through a symbolic link, then runs as the real name and the link: "
                     "no mix, each run one day on", symlink_kill, LINKS_AND_SOCKETS},
    {"root_journal_then_owner", "root killed inside the rewrite of a user's file, then the "
                                "owner, then root: no mix, each run one day on",
     root_journal_then_owner, OWNERS},
    {"case_kept_names", "WEEK.EVT killed before its cut, then WEEK.EVt and WEEK.EVT run: each "
                        "keeps its own bytes, no mix", case_kept_names, KEPT_CASE},
    {"locked_journal", "killed before the cut, a reader locks the journal, the owner runs "
                       "twice: the journal is played back, no mix", locked_journal},
    {"leftover_reused", "a retired journal the owner cannot remove, then the owner killed "
                        "before the cut: the next run undoes it", leftover_reused, OWNERS},
    {"access_list_journal", "a file with an access list of 1 or 600 users: the journal's group "
                            "may only read, as its group entry says; a list unread: status 4, "
                            "the file unchanged", access_list_journal, OWNERS},
    {"refused_journal_said", "the folder takes no journal from this user: status 0, and one "
                             "line says so", refused_journal_said},
    {"size_limit", "a file-size limit below a shrinking file's size: status 4, the file "
                   "unchanged, the next run one day on", size_limit},
    {"directory_at_journal", "a directory at the journal's name: status 4, both left alone",
     directory_at_journal},
    {"socket_at_journal", "a socket at the journal's name: status 4, both left alone",
     socket_at_journal, LINKS_AND_SOCKETS},
    {"unreadable_file_at_journal", "another user's 0600 file at the journal's name of nobody's "
                                   "file: status 4, both left alone",
     unreadable_file_at_journal, OWNERS},
    {"root_file_at_journal", "root's 0600 file at the journal's name of nobody's file: status "
                             "3, both files unchanged",
     root_file_at_journal, OWNERS},
    {"member_kill_then_owner", "a group member killed, the owner runs, the member runs: the "
                               "member's run does to the owner's file what a clean run does",
     member_kill_then_owner, OWNERS},
    {"owner_kill_then_member", "the owner killed, the member runs twice, the owner runs: no "
                               "mix, each run one day on", owner_kill_then_member, OWNERS},
    {"journal_sync_fails_then_kill", "the journal's sync fails (EIO), a kill waits inside the "
                                     "move: status 4, the file unchanged",
     journal_sync_fails_then_kill},
    {"folder_sync_fails_then_kill", "the journal's folder sync fails (EIO), a kill waits inside "
                                    "the move: status 4, the file unchanged",
     folder_sync_fails_then_kill},
    {"spelling_kill", "on a mount that ignores case, killed as WEEK.EVT, then runs as week.evt "
                      "and WEEK.EVT: no mix, each run one day on", spelling_kill, IGNORED_CASE},
    // On exFAT its 4 EiB cut leaves the FUSE daemon failing every call: a
    // mount of its own.
    {"absurd_length", "a trusted journal claiming 2^62-1 bytes, nothing saved: damaged, "
                      "removed, the file rolled at its size", absurd_length},
    {"runs_take_turns", "two runs wait for one holder, the second through another spelling where "
                        "case is ignored: both roll the file, shrinking or growing",
     runs_take_turns},
    {"deleted_while_waiting", "the file removed while its run waits for the lock: no journal "
                              "under the name the kernel tells for it", deleted_while_waiting},
    {"names_too_long_for_a_journal", "names of 248 to 255 bytes through a link: status 0, "
                                     "rolled, without a journal where one is needed",
     names_too_long_for_a_journal, LINKS_AND_SOCKETS},
    {"drop_folder", "folders of mode 0333 and 1733, killed inside the move: journaled, the next "
                    "run undoes it", drop_folder, OWNERS},
    {"journal_for_every_writer", "another user on a 0646 file, the owner outside its group: "
                                 "journaled, a kill inside the move undone",
     journal_for_every_writer, OWNERS},
    {"root_retired_journal", "root's retired journal the owner may not write: read, removed, "
                             "the file rolled", root_retired_journal, OWNERS},
    {"listed_journal", "a journal whose access list lets another user write it: status 4, both "
                       "left alone", listed_journal},
    {"append_only_folder", "a folder that keeps every name: the retired journal cut to its "
                           "header, the next run rolls on", append_only_folder},
};

// Returns the special cases that can run in a place that keeps owners
// or not, ignores case or not, and holds links and sockets or not.
std::vector<const special_case*> cases_for(bool owners, bool ignores_case, bool links) {
  std::vector<const special_case*> cases;
  for (const special_case& c : SPECIAL_CASES) {
    if ((c.needs == OWNERS && !owners) || (c.needs == IGNORED_CASE && !ignores_case) ||
        (c.needs == KEPT_CASE && ignores_case) || (c.needs == LINKS_AND_SOCKETS && !links))
      continue;
    cases.push_back(&c);
  }
  return cases;
}

// Runs the special case c in place p, skipping with the reason it cannot
// run there.
void run_special_case(const place& p, const special_case& c) {
  case_folder folder(p.root);
  ASSERT_TRUE(folder.made()) << "cannot make a folder under " << p.root;
  std::vector<std::string> faults;
  const std::string skipped = c.run(p, folder, faults);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  std::printf("%s %s: %s\n", c.name, faults.empty() ? "holds" : "FAILS", c.holds);
  expect_no_faults(std::string(c.name) + " on " + p.label, faults);
}

std::string case_name(const special_case* c) { return c->name; }
void PrintTo(const special_case* c, std::ostream* out) { *out << c->name; }

class InjectCases : public testing::TestWithParam<const special_case*> {};

TEST_P(InjectCases, WhatOneInjectionCannotMake) {
  SKIP_UNLESS_INJECTION();
  local_base base;
  ASSERT_FALSE(base.root().empty());
  run_special_case({"local", base.root(), true, false}, *GetParam());
}

// The cases that need files of other owners, which only root can give
// them, in a suite of their own.
std::vector<const special_case*> local_cases(bool as_root) {
  std::vector<const special_case*> cases;
  for (const special_case* c : cases_for(true, false, true)) {
    if ((c->needs == OWNERS) == as_root) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Local, InjectCases, testing::ValuesIn(local_cases(false)),
                         [](const testing::TestParamInfo<const special_case*>& info) {
                           return case_name(info.param);
                         });
INSTANTIATE_TEST_SUITE_P(AsRoot, InjectCases, testing::ValuesIn(local_cases(true)),
                         [](const testing::TestParamInfo<const special_case*>& info) {
                           return case_name(info.param);
                         });

// --- exFAT and NTFS through FUSE ------------------------------------------------

// A file system of another maker on a loop device over an image file,
// mounted through FUSE while the object lives.
class fuse_mount {
 public:
  // Makes the image with make (given the image's name), mounts it with
  // mount (given the device and the mount point) and its options.
  fuse_mount(const std::string& make, const std::string& mount, const std::string& options) {
    if (geteuid() != 0) {
      why_not_ = "needs root to mount a loop device";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not_ = "no FUSE here (/dev/fuse)";
      return;
    }
    const std::string maker = make.substr(0, make.find(' '));
    const std::string mounter = mount.substr(0, mount.find(' '));
    for (const std::string& tool : {maker, mounter, std::string("losetup")}) {
      if (on_path(tool).empty() && access(("/usr/sbin/" + tool).c_str(), X_OK) != 0 &&
          access(("/sbin/" + tool).c_str(), X_OK) != 0) {
        why_not_ = tool + " is not installed";
        return;
      }
    }
    const std::string image = folder_.path("disk.img");
    const std::string point = folder_.path("mnt");
    mkdir(point.c_str(), 0755);
    if (shell_ok("truncate -s 512M '" + image + "' && " + make + " '" + image +
                 "' >/dev/null 2>&1") == false) {
      why_not_ = "cannot make the image with " + maker;
      return;
    }
    FILE* pipe = popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
    char line[256] = "";
    if (pipe == nullptr || std::fgets(line, sizeof line, pipe) == nullptr) line[0] = '\0';
    if (pipe != nullptr) pclose(pipe);
    device_ = line;
    while (!device_.empty() && (device_.back() == '\n' || device_.back() == ' ')) device_.pop_back();
    if (device_.empty()) {
      why_not_ = "no loop device to be had (losetup -f)";
      return;
    }
    if (!shell_ok(mount + " " + device_ + " '" + point + "'" +
                  (options.empty() ? "" : " -o " + options) + " >/dev/null 2>&1")) {
      why_not_ = "cannot mount the image with " + mounter;
      return;
    }
    point_ = point;
  }
  ~fuse_mount() {
    if (!point_.empty()) {
      // The FUSE daemon lets go of the device a moment after the unmount.
      for (int i = 0; i < 50 && !shell_ok("umount '" + point_ + "' 2>/dev/null"); ++i)
        usleep(100000);
    }
    if (!device_.empty()) {
      for (int i = 0; i < 50 && !shell_ok("losetup -d " + device_ + " 2>/dev/null"); ++i)
        usleep(100000);
    }
  }
  fuse_mount(const fuse_mount&) = delete;
  fuse_mount& operator=(const fuse_mount&) = delete;

  const std::string& why_not() const { return why_not_; }
  const std::string& point() const { return point_; }

 private:
  static bool shell_ok(const std::string& line) {
    int status = std::system(line.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  scratch_folder folder_;
  std::string device_, point_, why_not_;
};

struct fuse_kind {
  const char* label;
  const char* make;
  const char* mount;
  const char* options;
  bool ignores_case;
  bool links;  // holds symbolic links and sockets
};

void PrintTo(const fuse_kind& kind, std::ostream* out) { *out << kind.label; }

class InjectFuse : public testing::TestWithParam<fuse_kind> {};

// The injection on every input, its rest an eighth of the local one's:
// each call goes through the FUSE daemon.
TEST_P(InjectFuse, EveryFileCallFailsOrIsKilled) {
  SKIP_UNLESS_INJECTION();
  const fuse_kind& kind = GetParam();
  fuse_mount mounted(kind.make, kind.mount, kind.options);
  if (!mounted.why_not().empty()) GTEST_SKIP() << mounted.why_not();
  inject_everywhere(mounted.point(), kind.label, 8);
}

const fuse_kind FUSE_KINDS[] = {
    {"exfat", "mkfs.exfat", "mount.exfat-fuse", "", true, false},
    {"exfat_umask022", "mkfs.exfat", "mount.exfat-fuse", "umask=022", true, false},
    {"ntfs", "mkntfs -Q -F", "ntfs-3g", "", false, true},
};

INSTANTIATE_TEST_SUITE_P(
    Mounts, InjectFuse, testing::ValuesIn(FUSE_KINDS),
    [](const testing::TestParamInfo<fuse_kind>& info) { return std::string(info.param.label); });

// A special case on one kind of mount, which none of them keeps owners on.
struct fuse_case {
  const fuse_kind* kind;
  const special_case* c;
};

std::vector<fuse_case> fuse_cases() {
  std::vector<fuse_case> cases;
  for (const fuse_kind& kind : FUSE_KINDS) {
    for (const special_case* c : cases_for(false, kind.ignores_case, kind.links)) cases.push_back({&kind, c});
  }
  return cases;
}

void PrintTo(const fuse_case& c, std::ostream* out) { *out << c.kind->label << " " << c.c->name; }

class InjectFuseCases : public testing::TestWithParam<fuse_case> {};

// Each case on a mount of its own.
TEST_P(InjectFuseCases, WhatOneInjectionCannotMake) {
  SKIP_UNLESS_INJECTION();
  const fuse_kind& kind = *GetParam().kind;
  fuse_mount mounted(kind.make, kind.mount, kind.options);
  if (!mounted.why_not().empty()) GTEST_SKIP() << mounted.why_not();
  run_special_case({kind.label, mounted.point(), false, kind.ignores_case}, *GetParam().c);
}

INSTANTIATE_TEST_SUITE_P(Mounts, InjectFuseCases, testing::ValuesIn(fuse_cases()),
                         [](const testing::TestParamInfo<fuse_case>& info) {
                           return std::string(info.param.kind->label) + "_" +
                                  case_name(info.param.c);
                         });

}  // namespace
