/*
 * Gives tests a scratch folder, whole-file reads and writes, and ways to run the program as a
 * child process. run_dayturn_program captures both output streams and blocks until the child ends,
 * while start_dayturn_program returns a pid at once, which the caller passes to wait_for_program
 * to reap the child. Both run the child inside the given folder, so relative file names resolve
 * there. A child that cannot be set up exits with 126, and one whose exec fails with 127.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

scratch_folder::scratch_folder() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in place, so pattern
  // then holds the real folder name.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/dayturn-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make " << pattern;
  root_ = pattern;
}

scratch_folder::~scratch_folder() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing a filesystem_error out of the
  // destructor.
  std::filesystem::remove_all(root_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string fixture(const std::string& name) {
  return read_file(std::string(DAYTURN_TEST_DATA) + "/" + name);
}

namespace {

// Returns everything that can be read from fd, and closes it.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

}  // namespace

program_run run_dayturn_program(const std::string& folder,
                                const std::vector<std::string>& arguments,
                                rlim_t size_limit) {
  std::vector<char*> argv;
  std::string program = DAYTURN_PROGRAM;
  argv.push_back(program.data());
  // argv points into these strings, so they must not change before exec. Building them before fork
  // keeps allocation out of the child, which matters when threads call this.
  std::vector<std::string> copies(arguments);
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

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
      // Set in the child only, so the test's own writes stay unlimited; the limit survives exec.
      rlimit limit{size_limit, size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // Runs after chdir and without a PATH search, so a relative program path would resolve against
    // folder.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent holds a write end, drain would never see end of file.
  close(out[1]);
  close(err[1]);
  // The program writes a few lines at most, well within a pipe's buffer,
  // so reading one pipe to its end and then the other cannot stall.
  std::string output = drain(out[0]);
  std::string errors = drain(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A signal death maps above 128: SIGKILL, 9, gives 137.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {code, output, errors};
}

pid_t start_dayturn_program(const std::string& folder,
                            const std::vector<std::string>& arguments) {
  std::vector<std::string> copies(arguments);
  std::string program = DAYTURN_PROGRAM;
  std::vector<char*> argv{program.data()};
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

int wait_for_program(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
