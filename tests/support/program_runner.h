// Runs the built dayturn program in a scratch folder of its own.
#ifndef DAYTURN_TESTS_PROGRAM_RUNNER_H
#define DAYTURN_TESTS_PROGRAM_RUNNER_H

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

// What a run of the program left: its exit status and its output.
struct program_run {
  int status;  // the exit status, or 128 + the signal that ended it
  std::string output;
  std::string errors;  // standard error: what went wrong, and why
};

// A folder that lives as long as the object, with everything in it.
class scratch_folder {
 public:
  scratch_folder();
  ~scratch_folder();
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  // Returns the full path of name in the folder.
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// Returns the bytes of the file at path; fails the test when it is missing.
std::string read_file(const std::string& path);
// Writes bytes to the file at path; fails the test, and returns false,
// when it cannot.
bool write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Returns the bytes of a file under the tests' data folder.
std::string fixture(const std::string& name);

// The program under test: the dayturn built beside the tests, or the one
// DAYTURN_TEST_PROGRAM names, started through DAYTURN_TEST_LAUNCHER when
// that is set (wine, for a Windows program).
const std::string& program_under_test();

// Returns true when the program under test is a Windows program, whose
// lines end with CR LF and whose platform has no FIFOs, sockets or rlimits.
bool testing_windows_program();

// Returns text, written with '\n' line ends, with CR LF line ends.
std::string with_crlf(const std::string& text);

// Returns text, written with '\n' line ends, as the program under test
// prints it.
std::string printed(const std::string& text);

// Runs dayturn with arguments in folder, under a file-size limit when
// size_limit is not RLIM_INFINITY; starts it again where the launcher
// never started it.
program_run run_dayturn_program(const std::string& folder,
                                const std::vector<std::string>& arguments,
                                rlim_t size_limit = RLIM_INFINITY);

// Starts dayturn with arguments in folder, its output thrown away and its
// errors too, or written to the file errors names; returns the child's
// process id, for the caller to wait for or kill.
pid_t start_dayturn_program(const std::string& folder, const std::vector<std::string>& arguments,
                            const std::string& errors = "");

// Starts program, through the launcher as the program under test is, with
// arguments in folder, as above; returns its process id.
pid_t start_program(const std::string& folder, const std::string& program,
                    const std::vector<std::string>& arguments, const std::string& errors = "");

// Waits for the child started above; returns its status as program_run's.
int wait_for_program(pid_t child);

// What the runs after kills found: the file rolled from the old one (the
// journal undid the killed run), from the new one (the killed run had
// finished), or neither, which fails the test.
struct kill_outcomes {
  int undone = 0, finished = 0, bad = 0;

  // Counts the file after kill's next run, given the old file rolled once
  // and twice.
  void count(const std::string& after, const std::string& once, const std::string& twice, int kill);
};

#endif
