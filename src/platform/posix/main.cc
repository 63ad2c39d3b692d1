// dayturn: moves the dates in an event file forward by one calendar day.
#include <csignal>
#include <cstdio>

#include "platform/posix/posix_file_services.h"
#include "roller/run_driver.h"

int main(int argc, char** argv) {
  // Every message of a run fits this buffer, so the run's output goes out
  // in one write at exit, and standard output costs no allocation or probe.
  static char output[8192];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);
  // A write past a file-size limit must fail with EFBIG, not kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
  posix_file_system files;
  end_run(run_dayturn(files, argc, argv));
}
