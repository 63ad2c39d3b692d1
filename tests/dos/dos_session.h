// DAYTURN.COM in DOSBox: one batch file run in one DOSBox session, in a
// scratch folder mounted as C:, and what each of its runs left behind.
#ifndef DAYTURN_TESTS_DOS_SESSION_H
#define DAYTURN_TESTS_DOS_SESSION_H

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/program_runner.h"

// Returns the DOS program under test, or an empty text.
std::string dos_program();

// Returns a DOSBox configuration with no window, no sound and full speed
// that mounts the host folder root as C: and runs commands, then exits.
std::string dosbox_config(const std::string& root, const std::string& commands);

#define SKIP_UNLESS_DOS() \
  if (dos_program().empty()) GTEST_SKIP() << "DAYTURN_TEST_DOS_PROGRAM names DAYTURN.COM"

// Runs a shell command; returns its exit status.
int shell(const std::string& command);

// A FAT disk image: made, filled and read from the host with mtools, and
// mounted as drive A: in a DOSBox session. Names on it are paths from its
// root with '/' between folders.
class floppy_image {
 public:
  explicit floppy_image(std::string path) : path_(std::move(path)) {}

  // Makes the image, empty, of kilobytes KiB; returns false on failure.
  bool format(int kilobytes) const;
  // Copies the host file at from onto the image as name.
  bool put(const std::string& from, const std::string& name) const;
  // Copies everything in the host folder at from, folders and all, onto
  // the image's root.
  bool put_all(const std::string& from) const;
  // Returns the bytes of name on the image; fails the test when there are
  // none to read.
  std::string read(const std::string& name) const;
  // Returns true when the image holds a file listed as name exactly:
  // mtools gives a name that is no 8.3 name a short one of its own.
  bool lists(const std::string& name) const;
  // Marks name read-only; returns false on failure.
  bool mark_read_only(const std::string& name) const;
  // Returns true when name is marked read-only.
  bool read_only(const std::string& name) const;
  // Returns the bytes free on the image, or -1.
  long free_bytes() const;
  // Returns the bytes of one cluster of the image, or -1.
  long cluster_bytes() const;
  // Gives the image the volume label label, 8.3 characters laid out as in
  // a folder entry; returns false on failure.
  bool set_label(const std::string& label) const;
  // Returns the image's volume label as mtools shows it, or "".
  std::string label() const;
  // Returns true when fsck.fat finds the image sound, FATs and folders;
  // otherwise fails the test with what it found.
  bool sound() const;
  // The line of a session's setup that mounts the image as drive A:.
  std::string mount() const;

 private:
  // Runs the mtools program tool on the image, then words; returns the
  // shell's status.
  int mtools(const std::string& tool, const std::string& words) const;

  std::string path_;
};

// One batch file for one DOSBox session in a folder mounted as C:.
class dos_session {
 public:
  // Puts DAYTURN.COM, and ERRTO.COM, which sends a program's error stream
  // to a file, in folder.
  explicit dos_session(const scratch_folder& folder);

  // Adds a run of DAYTURN with tail to the batch file; its output goes to
  // NAME.OUT, its error stream to NAME.ERR and its status, read by IF
  // ERRORLEVEL, to NAME.ST. A device's name, with any extension, is no
  // NAME.
  void run(const std::string& name, const std::string& tail);

  // The same for any command line.
  void run_command(const std::string& name, const std::string& command_line);

  // Runs the batch file in DOSBox, after the lines of setup.
  void start(const std::string& setup = "");

  // Returns the status of the run called name.
  int status(const std::string& name) const;

  std::string output(const std::string& name) const;

  // Returns what the run called name wrote on its error stream.
  std::string errors(const std::string& name) const;

 private:
  const scratch_folder& folder_;
  std::string batch_;
};

#endif
