// DAYTURN.COM in DOSBox: one batch file run in one DOSBox session, in a
// scratch folder mounted as C:, and what each of its runs left behind.
#ifndef DAYTURN_TESTS_DOS_SESSION_H
#define DAYTURN_TESTS_DOS_SESSION_H

#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"

// Returns the DOS program under test, or an empty text.
std::string dos_program();

#define SKIP_UNLESS_DOS() \
  if (dos_program().empty()) GTEST_SKIP() << "DAYTURN_TEST_DOS_PROGRAM names DAYTURN.COM"

// Runs a shell command; returns its exit status.
int shell(const std::string& command);

// One batch file for one DOSBox session in a folder mounted as C:.
class dos_session {
 public:
  // Puts DAYTURN.COM in folder.
  explicit dos_session(const scratch_folder& folder);

  // Adds a run of DAYTURN with tail to the batch file; its output goes to
  // NAME.OUT and its status, read by IF ERRORLEVEL, to NAME.ST. A device's
  // name, with any extension, is no NAME.
  void run(const std::string& name, const std::string& tail);

  // The same for any command line.
  void run_command(const std::string& name, const std::string& command_line);

  // Runs the batch file in DOSBox, after the lines of setup.
  void start(const std::string& setup = "");

  // Returns the status of the run called name.
  int status(const std::string& name) const;

  std::string output(const std::string& name) const;

 private:
  const scratch_folder& folder_;
  std::string batch_;
};

#endif
