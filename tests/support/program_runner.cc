#include "support/program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

scratch_folder::scratch_folder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/dayturn-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make " << pattern;
  root_ = pattern;
}

scratch_folder::~scratch_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
  return out.good();
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string fixture(const std::string& name) {
  return read_file(std::string(DAYTURN_TEST_DATA) + "/" + name);
}

const std::string& program_under_test() {
  static const std::string program = [] {
    const char* chosen = std::getenv("DAYTURN_TEST_PROGRAM");
    return std::string(chosen && *chosen ? chosen : DAYTURN_PROGRAM);
  }();
  return program;
}

bool testing_windows_program() {
  const std::string& program = program_under_test();
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::string printed(const std::string& text) {
  return testing_windows_program() ? with_crlf(text) : text;
}

std::string with_crlf(const std::string& text) {
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

namespace {

// Returns the command line that runs the program under test with
// arguments: the launcher first, when there is one.
std::vector<std::string> command_line(const std::vector<std::string>& arguments,
                                      const std::string& program = program_under_test()) {
  std::vector<std::string> words;
  const char* launcher = std::getenv("DAYTURN_TEST_LAUNCHER");
  if (launcher && *launcher) words.push_back(launcher);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// Returns argv for words, which must outlive it.
std::vector<char*> argument_list(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// Returns everything that can be read from fd, and closes it.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Runs the program once, as run_dayturn_program does.
program_run run_once(const std::string& folder, const std::vector<std::string>& arguments,
                     rlim_t size_limit) {
  std::vector<std::string> words = command_line(arguments);
  std::vector<char*> argv = argument_list(words);

  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe";
    return {-1, {}, {}};
  }
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (size_limit != RLIM_INFINITY) {
      rlimit limit{size_limit, size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // The program writes a few lines at most, well within a pipe's buffer,
  // so reading one pipe to its end and then the other cannot stall.
  std::string output = drain(out[0]);
  std::string errors = drain(err[0]);
  return {wait_for_program(child), output, errors};
}

}  // namespace

program_run run_dayturn_program(const std::string& folder,
                                const std::vector<std::string>& arguments,
                                rlim_t size_limit) {
  program_run run = run_once(folder, arguments, size_limit);
  // The program prints a message on every path, so status 1 with no
  // output under a launcher is a launcher that never started it: wine, on
  // a busy machine, now and then, as right after a kill. Such a run is
  // started again, up to four times.
  const char* launcher = std::getenv("DAYTURN_TEST_LAUNCHER");
  for (int tries = 1; launcher && *launcher && tries < 5 && run.status == 1 && run.output.empty();
       ++tries) {
    std::printf("%s did not start the program (%s); starting it again\n", launcher,
                run.errors.c_str());
    run = run_once(folder, arguments, size_limit);
  }
  return run;
}

pid_t start_dayturn_program(const std::string& folder, const std::vector<std::string>& arguments,
                            const std::string& errors) {
  return start_program(folder, program_under_test(), arguments, errors);
}

pid_t start_program(const std::string& folder, const std::string& program,
                    const std::vector<std::string>& arguments, const std::string& errors) {
  std::vector<std::string> words = command_line(arguments, program);
  std::vector<char*> argv = argument_list(words);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    int error = errors.empty() ? null : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, STDOUT_FILENO);
    dup2(error < 0 ? null : error, STDERR_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

int wait_for_program(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void kill_outcomes::count(const std::string& after, const std::string& once,
                          const std::string& twice, int kill) {
  if (after == once) {
    ++undone;
  } else if (after == twice) {
    ++finished;
  } else {
    ++bad;
    ADD_FAILURE() << "kill " << kill << " left neither the old file nor the new";
  }
}
