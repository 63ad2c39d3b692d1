// The event files of tests/data and what one run of the program does with
// each: the same expectations for every platform's program.
#ifndef DAYTURN_TESTS_FIXTURE_CASES_H
#define DAYTURN_TESTS_FIXTURE_CASES_H

#include <vector>

struct file_case {
  const char* fixture;  // tests/data/NAME.evt, and NAME.want when it is rewritten
  int status;
  const char* output;   // with '\n' line ends
  // What the error stream says after "dayturn: NAME: ", where the file is
  // refused for its content; nullptr where it says nothing.
  const char* told = nullptr;
};

// Returns every fixture with its expected status and output.
const std::vector<file_case>& fixture_cases();

#endif
