// dayturn: moves the dates in an event file forward by one calendar day.
#include <cstdio>

#include "platform/posix/posix_file_services.h"
#include "roller/run_driver.h"

int main(int argc, char** argv) {
  // Every message of a run fits this buffer, so the run's output goes out
  // in one write at exit, and standard output costs no allocation or probe.
  static char output[8192];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);
  posix_file_services disk;
  run_result result = run_dayturn(disk, argc, argv);
  quit_with_message(result.status, result.message);
}
