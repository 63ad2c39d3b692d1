// DAYTURN.COM on disk images that DOSBox mounts with its own FAT driver,
// each case in a DOSBox of its own: full disks, a driver that cannot cut a
// file, a volume label at the journal's name. That driver, out of room,
// writes a file's bytes over the root folder, and does not cut a file by a
// write of no bytes: a run must find both out before it changes a byte.
// Afterwards the image must be sound (fsck.fat), every other file on it
// whole, and the event file rolled or as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_session.h"
#include "support/event_runs.h"
#include "support/program_runner.h"

namespace {

// Other files on the image, each a cluster or less, that a run must not
// touch: the root folder's entries the driver would write over first.
constexpr int OTHERS = 24;
// The entries of a 360 KB floppy's root folder.
constexpr int ROOT_ENTRIES_360 = 112;

std::string other_name(int i) { return "OTHER" + std::to_string(i) + ".TXT"; }
std::string other_bytes(int i) { return "file " + std::to_string(i) + "\r\n"; }

// LF line ends become CR LF: twelve entries of three lines grow by 36
// bytes. Dates that lose their '/' shrink twelve entries by 24.
std::string growing(std::size_t size) {
  const std::string head = twelve("010190", "\n");
  return head + rest_bytes(size - head.size());
}
std::string shrinking(std::size_t size) {
  const std::string head = twelve("01/15/89", "\r\n");
  return head + rest_bytes(size - head.size());
}

struct image_case {
  const char* name;
  int kilobytes;        // 360 or 1440
  std::string event;    // WEEK.EVT's bytes
  int free_clusters;    // left free once the image is filled; -1: not filled
  const char* label;    // the image's volume label, or nullptr
  int status;
  const char* error;    // what the error stream's line says; "" for none
  const char* file = "WEEK.EVT";  // the event file's name
  bool root_full = false;  // every entry of the root folder used
};

// Returns the name of the journal of the event file called name.
std::string journal_of(std::string name) {
  name.back() = name.back() == '~' ? '_' : '~';
  return name;
}

struct image_outcome {
  std::vector<std::string> faults;
  std::string seen;
};

// Runs DAYTURN A:\WEEK on an image made as c says, in a DOSBox of its own;
// rolled is what a run that succeeds makes of the file.
image_outcome run_case(const image_case& c, const std::string& rolled) {
  image_outcome out;
  auto fault = [&](const std::string& text) { out.faults.push_back(text); };
  scratch_folder folder;
  const floppy_image floppy(folder.path("FLOPPY.IMG"));
  if (!floppy.format(c.kilobytes)) return fault("cannot make the image"), out;
  for (int i = 0; i < OTHERS; ++i) {
    write_file(folder.path("OTHER"), other_bytes(i));
    if (!floppy.put(folder.path("OTHER"), other_name(i))) return fault("cannot fill the image"), out;
  }
  write_file(folder.path("EVENT"), c.event);
  if (!floppy.put(folder.path("EVENT"), c.file)) return fault(std::string("cannot put ") + c.file), out;
  if (c.label != nullptr && !floppy.set_label(c.label)) return fault("cannot set the label"), out;
  if (c.root_full) {
    const std::string fill = folder.path("fill");
    shell("mkdir '" + fill + "'");
    for (int i = OTHERS + 1; i < ROOT_ENTRIES_360; ++i) write_file(fill + "/ROOT" + std::to_string(i), "r");
    write_file(folder.path("ONE_MORE"), "r");
    if (!floppy.put_all(fill) || floppy.put(folder.path("ONE_MORE"), "ONE_MORE"))
      return fault("cannot fill the root folder"), out;
  }
  if (c.free_clusters >= 0) {
    const long filler = floppy.free_bytes() - c.free_clusters * floppy.cluster_bytes();
    write_file(folder.path("FILLER"), std::string(static_cast<std::size_t>(filler), 'f'));
    if (filler < 0 || !floppy.put(folder.path("FILLER"), "FILLER") ||
        floppy.free_bytes() != c.free_clusters * floppy.cluster_bytes())
      return fault("cannot leave " + std::to_string(c.free_clusters) + " clusters free"), out;
  }

  dos_session dos(folder);
  dos.run("WEEK", std::string("A:\\") + c.file);
  dos.start(floppy.mount());
  const int status = dos.status("WEEK");
  const std::string errors = dos.errors("WEEK");
  out.seen = "status " + std::to_string(status) + ", ";
  out.seen += errors.empty() ? std::string("no line") : errors.substr(0, errors.find('\r'));
  if (status != c.status) fault("status " + std::to_string(status));
  if (*c.error == '\0' ? !errors.empty() : errors.find(c.error) == std::string::npos)
    fault("the error stream holds \"" + errors + "\"");
  if (floppy.sound()) {
    if (floppy.read(c.file) != (c.status == 0 ? rolled : c.event))
      fault(c.status == 0 ? "the file is not rolled" : "the file changed");
    if (floppy.lists(journal_of(c.file))) fault("a journal stayed");
    for (int i = 0; i < OTHERS; ++i) {
      if (!floppy.lists(other_name(i)) || floppy.read(other_name(i)) != other_bytes(i))
        fault(other_name(i) + " is damaged");
    }
    if (c.label != nullptr && floppy.label() != c.label) fault("the label is \"" + floppy.label() + "\"");
  } else {
    fault("the image is damaged");
  }
  return out;
}

// Where the driver can take neither a journal nor a cut, the run stops
// with status 4 before it changes a byte, and says why; a label is no file
// and does not stand in the journal's way. The room asked for is what the
// journal and the file's growth take, to the cluster; a root folder with
// no free entry is no room, however DOS answers for it.
TEST(DosImage, FullDiskUncutFileAndLabel) {
  SKIP_UNLESS_DOS();
  const std::vector<image_case> cases = {
      // No cluster free: the journal has no room.
      {"full_360_growing", 360, growing(4000), 0, nullptr, 4, "no room"},
      {"full_1440_shrinking", 1440, shrinking(4000), 0, nullptr, 4, "no room"},
      // One cluster free, the journal needs two: no room for it, and the
      // rewrite does not go on without one.
      {"shrinking_journal_short", 360, shrinking(1500), 1, nullptr, 4, "no room"},
      // A file of 1,000 bytes grows into its second cluster of 1 KiB; its
      // journal takes two: only three free clusters hold both. With three,
      // the journal fits, but the driver cannot cut the file back should
      // the rewrite be undone.
      // The room is asked for exactly: two clusters short of the three,
      // the journal would fit and the growth not.
      {"growth_1_free", 360, growing(1000), 1, nullptr, 4, "no room for its journal"},
      {"growth_2_free", 360, growing(1000), 2, nullptr, 4, "no room for its journal"},
      {"growth_3_free", 360, growing(1000), 3, nullptr, 4, "does not cut"},
      // A rewrite that keeps the length, with a journal of 748 bytes: two
      // clusters of 512 bytes are all it needs.
      {"journal_exact_2_free", 1440, full_lines("010190"), 2, nullptr, 0, ""},
      {"journal_exact_1_free", 1440, full_lines("010190"), 1, nullptr, 4, "no room for its journal"},
      // A name that ends in '~' has a journal of its own name, and the
      // check that the drive cuts before a shrinking rewrite.
      {"tilde_name_shrinking", 360, shrinking(1500), -1, nullptr, 4, "does not cut", "PLAN.EV~"},
      // A root folder with every entry used takes no journal: no room.
      {"root_full", 360, full_lines("010190"), -1, nullptr, 4, "the folder is full; no room for its journal",
       "WEEK.EVT", true},
      // A file of 420 KB that grows, with room for all: undoing it would
      // need the cut.
      {"growing_420k", 1440, growing(420 * 1024), -1, nullptr, 4, "does not cut"},
      // A volume label called as the journal, and files that keep their
      // length: no journal is needed, or one is made beside the label.
      {"label_no_journal", 360, twelve("010190"), -1, "WEEK    EV~", 0, ""},
      {"label_journal", 360, full_lines("010190"), -1, "WEEK    EV~", 0, ""},
  };
  // What a run that succeeds makes of each file: the Linux program rolls
  // as DOS does.
  std::vector<std::string> rolled;
  for (const image_case& c : cases) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), c.event);  // whatever the case's name
    run_dayturn_program(folder.root(), {"WEEK"});
    rolled.push_back(read_file(folder.path("WEEK.evt")));
  }
  std::vector<image_outcome> outcomes(cases.size());
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < cases.size(); ++i)
    runs.emplace_back([&, i] { outcomes[i] = run_case(cases[i], rolled[i]); });
  for (std::thread& run : runs) run.join();

  std::vector<std::string> faults;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::printf("  %-24s %s\n", cases[i].name, outcomes[i].seen.c_str());
    for (const std::string& fault : outcomes[i].faults) faults.push_back(std::string(cases[i].name) + ": " + fault);
  }
  expect_no_faults("DosImage", faults);
}

}  // namespace
