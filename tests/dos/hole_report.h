// HOLE.COM, which runs DAYTURN.COM in a memory block of a chosen size or
// makes its calls meet a disk error, and what it reports of the run.
#ifndef DAYTURN_TESTS_DOS_HOLE_REPORT_H
#define DAYTURN_TESTS_DOS_HOLE_REPORT_H

#include <cstdlib>
#include <regex>
#include <string>

#include "dos/dos_session.h"
#include "support/program_runner.h"

// What HOLE.COM printed after the program's own output.
struct hole_report {
  std::string program_output;
  int exec_error = -1;
  long above = -1;  // bytes changed above the program's block
  bool chain_holds = false;
  long stack = -1;  // bytes of stack used
  // Disk errors raised, those that reached the program's own handler,
  // and its last answer.
  int critical = -1, critical_own = -1, critical_answer = -1;
};

inline hole_report parse_report(const std::string& output) {
  hole_report report;
  std::size_t at = output.rfind("EXEC ");
  if (at == std::string::npos) return report;
  report.program_output = output.substr(0, at);
  std::smatch m;
  const std::string rest = output.substr(at);
  if (std::regex_search(rest, m, std::regex(R"(EXEC (\d+)\r\nABOVE (\d+)\r\nCHAIN (\w+)\r\nSTACK (\d+))"))) {
    report.exec_error = std::stoi(m[1]);
    report.above = std::stol(m[2]);
    report.chain_holds = m[3] == "OK";
    report.stack = std::stol(m[4]);
  }
  if (std::regex_search(rest, m, std::regex(R"(CRITICAL (\d+) (\d+) (\d+))"))) {
    report.critical = std::stoi(m[1]);
    report.critical_own = std::stoi(m[2]);
    report.critical_answer = std::stoi(m[3]);
  }
  return report;
}

// Puts HOLE.COM in folder; returns false when no test names it.
inline bool put_hole(const scratch_folder& folder) {
  const char* hole = std::getenv("DAYTURN_TEST_DOS_HOLE");
  return hole != nullptr && shell(std::string("cp '") + hole + "' '" + folder.path("HOLE.COM") + "'") == 0;
}

// Runs DAYTURN.COM with tail under HOLE.COM in a block of 64 KiB, with
// fail as HOLE takes it, its error stream sent to NAME.ERR.
inline void run_under_hole(dos_session& dos, const std::string& name, long fail, const std::string& tail) {
  dos.run_command(name, "ERRTO " + name + ".ERR HOLE.COM 65536 0 " + std::to_string(fail) +
                            " DAYTURN.COM " + tail);
}

#endif
