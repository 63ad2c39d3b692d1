/*
 * Drives DAYTURN.COM in DOSBox from the host by building shell commands and reading back the files
 * they leave. A dos_session collects batch lines in memory as runs are added, start writes and
 * runs them in one emulator session, and status, output and errors then read each run's files by
 * its name. Runs must be added before start, and results read after it. A floppy_image keeps just
 * a path: its methods work on the image file through mkfs.fat, mtools and fsck.fat, and mount
 * gives the setup line that start passes to DOSBox.
 */
#include "dos/dos_session.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

std::string dos_program() {
  const char* program = std::getenv("DAYTURN_TEST_DOS_PROGRAM");
  return program ? program : "";
}

int shell(const std::string& command) {
  int status = std::system(command.c_str());
  // A shell ended by a signal gives -1, which no exit status (0 to 255) equals, so callers
  // comparing with 0 see a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool floppy_image::format(int kilobytes) const {
  return shell("mkfs.fat -C '" + path_ + "' " + std::to_string(kilobytes) + " >/dev/null") == 0;
}

// The words reach the shell unquoted, so callers quote names themselves and may add pipes or
// redirections. With a pipe, the status is that of its last command.
int floppy_image::mtools(const std::string& tool, const std::string& words) const {
  // The image has no drive letter in mtools' configuration to check.
  return shell("MTOOLS_SKIP_CHECK=1 " + tool + " -i '" + path_ + "' " + words);
}

bool floppy_image::put(const std::string& from, const std::string& name) const {
  return mtools("mcopy", "'" + from + "' ::" + name) == 0;
}

bool floppy_image::put_all(const std::string& from) const {
  return shell("cd '" + from + "' && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + path_ + "' * ::") == 0;
}

std::string floppy_image::read(const std::string& name) const {
  const std::string copy = path_ + ".read";
  // An older copy must go first, or a failed mcopy would leave its bytes to be returned as this
  // file's.
  std::remove(copy.c_str());
  EXPECT_EQ(mtools("mcopy -n", "::" + name + " '" + copy + "'"), 0) << "cannot read " << name;
  std::string bytes = read_file(copy);
  std::remove(copy.c_str());
  return bytes;
}

bool floppy_image::lists(const std::string& name) const {
  return mtools("mdir -b", "::" + name + " 2>/dev/null | grep -q -x '::/" + name + "'") == 0;
}

bool floppy_image::mark_read_only(const std::string& name) const {
  return mtools("mattrib", "+r ::" + name) == 0;
}

bool floppy_image::read_only(const std::string& name) const {
  return mtools("mattrib", "::" + name + " | grep -q ' R '") == 0;
}

long floppy_image::free_bytes() const {
  // mdir ends with "N bytes free", its digits in groups of three.
  const std::string count = path_ + ".free";
  // The awk step joins the digit groups: "354 304 bytes free" becomes 354304.
  if (mtools("mdir", ":: | awk '/bytes free/ { sub(/bytes free/, \"\"); gsub(/ /, \"\"); print }' > '" +
                         count + "'") != 0)
    return -1;
  const std::string text = read_file(count);
  std::remove(count.c_str());
  // No matching line gives -1, which keeps a failed reading apart from a full disk's 0.
  return text.empty() ? -1 : std::atol(text.c_str());
}

long floppy_image::cluster_bytes() const {
  // minfo tells the sector size and the sectors of a cluster.
  const std::string sizes = path_ + ".sizes";
  // A sector size of 512 and a cluster size of 2 sectors print 1024.
  if (mtools("minfo", ":: | awk '/^sector size:/ { s = $3 } /^cluster size:/ { c = $3 } "
                      "END { print s * c }' > '" + sizes + "'") != 0)
    return -1;
  const std::string text = read_file(sizes);
  std::remove(sizes.c_str());
  return text.empty() ? -1 : std::atol(text.c_str());
}

bool floppy_image::set_label(const std::string& label) const {
  return mtools("mlabel", "'::" + label + "'") == 0;
}

std::string floppy_image::label() const {
  const std::string shown = path_ + ".label";
  if (mtools("mlabel", "-s :: > '" + shown + "'") != 0) return "";
  std::string text = read_file(shown);
  std::remove(shown.c_str());
  const std::string lead = " Volume label is ";
  if (text.rfind(lead, 0) != 0) return "";
  text = text.substr(lead.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool floppy_image::sound() const {
  const std::string report = path_ + ".fsck";
  // With -n fsck.fat only checks and leaves the image unchanged.
  const bool clean = shell("fsck.fat -n '" + path_ + "' > '" + report + "' 2>&1") == 0;
  EXPECT_TRUE(clean) << read_file(report);
  std::remove(report.c_str());
  return clean;
}

std::string floppy_image::mount() const { return "imgmount a \"" + path_ + "\" -t floppy\n"; }

// The folder is held by reference, so it must outlive the session.
dos_session::dos_session(const scratch_folder& folder) : folder_(folder) {
  shell("cp '" + dos_program() + "' '" + folder_.path("DAYTURN.COM") + "'");
  const char* errto = std::getenv("DAYTURN_TEST_DOS_ERRTO");
  EXPECT_TRUE(errto != nullptr && *errto != '\0') << "DAYTURN_TEST_DOS_ERRTO names ERRTO.COM";
  if (errto != nullptr) shell(std::string("cp '") + errto + "' '" + folder_.path("ERRTO.COM") + "'");
}

std::string dosbox_config(const std::string& root, const std::string& commands) {
  // The commands are pasted between the mount and the exit, so their last line needs its own
  // newline.
  return "[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
         "[speaker]\npcspeaker=false\n[autoexec]\nmount c \"" + root + "\"\n" + commands +
         "exit\n";
}

void dos_session::run(const std::string& name, const std::string& tail) {
  run_command(name, "ERRTO " + name + ".ERR DAYTURN.COM" + (tail.empty() ? "" : " " + tail));
}

void dos_session::run_command(const std::string& name, const std::string& command_line) {
  batch_ += command_line + " > " + name + ".OUT\r\n";
  // The shell opens an IF's redirection even when the IF fails, so each
  // status level appends one line, and the lines count the status.
  for (int level = 1; level <= 5; ++level)
    batch_ += "IF ERRORLEVEL " + std::to_string(level) + " ECHO X>>" + name + ".ST\r\n";
}

void dos_session::start(const std::string& setup) {
  write_file(folder_.path("RUN.BAT"), "@ECHO OFF\r\n" + batch_);
  // Without CALL, control would not come back from RUN.BAT to the exit line, and DOSBox would stay
  // open until the timeout.
  write_file(folder_.path("DOSBOX.CNF"),
             dosbox_config(folder_.root(), setup + "c:\ncall RUN.BAT\n"));
  int status = shell("cd '" + folder_.root() + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                     "timeout 120 dosbox -conf DOSBOX.CNF -exit > dosbox.log 2>&1");
  ASSERT_EQ(status, 0) << "DOSBox did not end by itself: " << read_file(folder_.path("dosbox.log"));
}

int dos_session::status(const std::string& name) const {
  // A missing file counts as 0, just as an empty one does.
  if (!file_exists(folder_.path(name + ".ST"))) return 0;
  std::string lines = read_file(folder_.path(name + ".ST"));
  int count = 0;
  for (char c : lines) count += c == '\n';
  return count;
}

std::string dos_session::output(const std::string& name) const {
  return read_file(folder_.path(name + ".OUT"));
}

std::string dos_session::errors(const std::string& name) const {
  return read_file(folder_.path(name + ".ERR"));
}
