/*
 * Gathers command lines into one batch text, runs them all in a single DOSBox session, and reads
 * results back from the files each run leaves in the scratch folder. Runs are queued before start,
 * and status and output mean something only after it.
 */
#include "dos_session.h"

#include <sys/wait.h>

#include <cstdlib>

std::string dos_program() {
  const char* program = std::getenv("DAYTURN_TEST_DOS_PROGRAM");
  return program ? program : "";
}

int shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only a reference to folder is kept, so the folder must outlive the session.
dos_session::dos_session(const scratch_folder& folder) : folder_(folder) {
  shell("cp '" + dos_program() + "' '" + folder_.path("DAYTURN.COM") + "'");
}

void dos_session::run(const std::string& name, const std::string& tail) {
  run_command(name, "DAYTURN" + (tail.empty() ? "" : " " + tail));
}

// A status of 4 passes levels 1 to 4 and leaves four lines; one above 5 still reads as 5.
void dos_session::run_command(const std::string& name, const std::string& command_line) {
  batch_ += command_line + " > " + name + ".OUT\r\n";
  // The shell opens an IF's redirection even when the IF fails, so each
  // status level appends one line, and the lines count the status.
  for (int level = 1; level <= 5; ++level)
    batch_ += "IF ERRORLEVEL " + std::to_string(level) + " ECHO X>>" + name + ".ST\r\n";
}

void dos_session::start(const std::string& setup) {
  write_file(folder_.path("RUN.BAT"), "@ECHO OFF\r\n" + batch_);
  // Setup lands between two commands, so its last line needs its own line end.
  write_file(folder_.path("DOSBOX.CNF"),
             "[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
             "[speaker]\npcspeaker=false\n[autoexec]\n"
             "mount c \"" + folder_.root() + "\"\n" + setup + "c:\ncall RUN.BAT\nexit\n");
  int status = shell("cd '" + folder_.root() + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                     "timeout 120 dosbox -conf DOSBOX.CNF -exit > dosbox.log 2>&1");
  ASSERT_EQ(status, 0) << "DOSBox did not end by itself: " << read_file(folder_.path("dosbox.log"));
}

// Status 0 passes no level, so no file is made.
int dos_session::status(const std::string& name) const {
  if (!file_exists(folder_.path(name + ".ST"))) return 0;
  std::string lines = read_file(folder_.path(name + ".ST"));
  int count = 0;
  for (char c : lines) count += c == '\n';
  return count;
}

std::string dos_session::output(const std::string& name) const {
  return read_file(folder_.path(name + ".OUT"));
}
