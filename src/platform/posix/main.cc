// dayturn: moves the dates in an event file forward by one calendar day.
#include <csignal>
#include <cstdio>

#include "platform/posix/posix_file_services.h"
#include "roller/run_driver.h"

namespace {

const platform_texts POSIX_TEXTS = {
    "  dayturn [-n] EVENT     advance the dates in EVENT\n"
    "  dayturn -h, --help     show this help\n"
    "  dayturn --version      show the version and the licence\n"
    "-n or --dry-run: check and report as a run does, but write nothing.\n"
    "Options come first; after --, EVENT may start with '-': dayturn -- -h.\n",
    "",
    "See dayturn(1) for the file format and the messages.",
    false,
    "Try 'dayturn --help' for more information.",
};

}  // namespace

int main(int argc, char** argv) {
  // Every message of a run fits this buffer, so the run's output goes out
  // in one write at exit, and standard output costs no allocation or probe.
  static char output[8192];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);
  // A write past a file-size limit must fail with EFBIG, not kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
  posix_file_system files;
  end_run(run_dayturn(files, POSIX_TEXTS, argc, argv));
}
