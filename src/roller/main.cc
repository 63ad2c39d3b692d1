// dayturn: moves the dates in an event file forward by one calendar day.
#include "roller/posix_file_services.h"
#include "roller/run_driver.h"

int main(int argc, char** argv) {
  posix_file_services disk;
  run_result result = run_dayturn(disk, argc, argv);
  quit_with_message(result.status, result.message);
}
