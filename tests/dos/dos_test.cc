// DAYTURN.COM in DOSBox, called by a batch file as a DOS user's would: the
// fixtures and the command line on a folder of the host, and a rewrite on
// a full floppy disk. Each test runs one DOSBox session and then compares
// the files it left with what the other platforms' tests expect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_session.h"
#include "roller/rollback_journal.h"
#include "support/event_runs.h"
#include "support/fixture_cases.h"
#include "support/program_runner.h"

namespace {

// Returns the DOS name of fixture number index.
std::string fixture_name(std::size_t index) {
  std::string name = "F";
  name += std::to_string(index);
  return name;
}

TEST(Dos, FixturesRollAsOnEveryPlatform) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  dos_session dos(folder);
  const std::vector<file_case>& cases = fixture_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = fixture_name(i);
    write_file(folder.path(name + ".EVT"), fixture(std::string(cases[i].fixture) + ".evt"));
    dos.run(name, name);
  }
  dos.start();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const file_case& c = cases[i];
    const std::string name = fixture_name(i);
    EXPECT_EQ(dos.status(name), c.status) << c.fixture;
    EXPECT_EQ(dos.output(name), with_crlf(c.output)) << c.fixture;
    const std::string want = fixture(std::string(c.fixture) + (c.status == 0 ? ".want" : ".evt"));
    EXPECT_EQ(read_file(folder.path(name + ".EVT")), want) << c.fixture;
    EXPECT_FALSE(file_exists(folder.path(name + ".EV~"))) << c.fixture;
  }
}

// What cannot be opened as a file is refused at once: devices are never
// read or written, and CON does not wait for the keyboard.
TEST(Dos, CommandLine) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  write_file(folder.path("WEEK.EVT"), fixture("two.evt"));
  // DOS would read /H and /X as files in the root folder: they are options.
  write_file(folder.path("H.EVT"), fixture("two.evt"));
  write_file(folder.path("X.EVT"), fixture("two.evt"));
  write_file(folder.path("DRY.EVT"), fixture("two.evt"));
  shell("mkdir '" + folder.path("FOLDER.EVT") + "'");
  dos_session dos(folder);
  const struct {
    const char* name;
    const char* tail;
    int status;
    const char* output;
  } cases[] = {
      {"NOARG", "", 1, "USAGE: DAYTURN EVENT.EVT\n"},
      {"BLANKS", "   ", 1, "USAGE: DAYTURN EVENT.EVT\n"},
      {"MISSING", "NOSUCH", 2, "ERROR OPENING EVENT FILE\n"},
      {"FOLDER", "FOLDER", 2, "ERROR OPENING EVENT FILE\n"},
      {"NULDEV", "NUL", 2, "ERROR OPENING EVENT FILE\n"},
      {"NULEVT", "NUL.EVT", 2, "ERROR OPENING EVENT FILE\n"},
      {"CONSOLE", "CON", 2, "ERROR OPENING EVENT FILE\n"},
      {"AUXPORT", "AUX", 2, "ERROR OPENING EVENT FILE\n"},
      {"PRINTER", "PRN", 2, "ERROR OPENING EVENT FILE\n"},
      {"SLASHX", "/X", 1, "USAGE: DAYTURN EVENT.EVT\n"},
      {"SLASHW", "/week", 1, "USAGE: DAYTURN EVENT.EVT\n"},
      // Options as on every platform: an unknown one refused, -- ending
      // them, the dry run writing nothing.
      {"DASHX", "-x WEEK", 1, "USAGE: DAYTURN EVENT.EVT\n"},
      {"DASHDASH", "-- -X", 2, "ERROR OPENING EVENT FILE\n"},
      {"DRYRUN", "/N DRY", 0,
       "010190\n is now 010290\n063089\n is now 070189\nDry run: nothing was written\n"},
      {"WEEK", "WEEK MORE WORDS", 0,
       "010190\n is now 010290\n063089\n is now 070189\nNormal Exit\n"},
  };
  for (const auto& c : cases) dos.run(c.name, c.tail);
  // Help, as DOS users ask for it, and as on every platform.
  const char* const asks[][2] = {{"SLASHQ", "/?"}, {"DASHH", "-h"},    {"HELP", "--help"},
                                 {"SLASHH", "/H"}, {"SLASHHL", "/h"}, {"SLASHHW", "/HELP"},
                                 {"SLASHHWL", "/help"}};
  for (const auto& ask : asks) dos.run(ask[0], ask[1]);
  dos.start();
  for (const auto& c : cases) {
    EXPECT_EQ(dos.status(c.name), c.status) << c.name;
    EXPECT_EQ(dos.output(c.name), with_crlf(c.output)) << c.name;
  }
  const std::string help = dos.output("SLASHQ");
  EXPECT_EQ(help.rfind("USAGE: DAYTURN EVENT.EVT\r\n", 0), 0u) << help;
  // An 80x25 screen shows it whole, with the command typed and the next
  // prompt.
  EXPECT_LE(std::count(help.begin(), help.end(), '\n'), 23) << help;
  for (const char* words : {"DAYTURN /?", "IF ERRORLEVEL", "  5  too little memory",
                            "DAYTURN /?, /H, /HELP, -h or --help",
                            "The manual: DOC\\DAYTURN\\DAYTURN.TXT where DAYTURN.ZIP was unpacked"})
    EXPECT_NE(help.find(words), std::string::npos) << words;
  for (const auto& ask : asks) {
    EXPECT_EQ(dos.status(ask[0]), 0) << ask[1];
    EXPECT_EQ(dos.output(ask[0]), help) << ask[1];
  }
  EXPECT_EQ(read_file(folder.path("WEEK.EVT")), fixture("two.want"));
  EXPECT_EQ(read_file(folder.path("H.EVT")), fixture("two.evt"));
  EXPECT_EQ(read_file(folder.path("X.EVT")), fixture("two.evt"));
  EXPECT_EQ(read_file(folder.path("DRY.EVT")), fixture("two.evt"));
  EXPECT_FALSE(file_exists(folder.path("DRY.EV~")));
  EXPECT_EQ(dos.errors("DASHX"), "dayturn: unrecognized option '-x'\r\nTry 'DAYTURN /?' for more information.\r\n");
  EXPECT_EQ(dos.errors("DASHDASH"), "dayturn: -X.evt: file not found\r\n");
  EXPECT_FALSE(file_exists(folder.path("NOSUCH.evt")));
  EXPECT_FALSE(file_exists(folder.path("NOSUCH.EVT")));
}

// A refusal names the file on the error stream with the DOS error's name;
// words after the name are ignored, and said to be.
TEST(Dos, ErrorStreamTellsWhy) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  write_file(folder.path("WEEK.EVT"), fixture("two.evt"));
  dos_session dos(folder);
  dos.run("MISSING", "NOSUCH");
  dos.run("EXTRA", "WEEK X Y");
  dos.start();
  EXPECT_EQ(dos.status("MISSING"), 2);
  EXPECT_EQ(dos.errors("MISSING"), "dayturn: NOSUCH.evt: file not found\r\n");
  EXPECT_EQ(dos.status("EXTRA"), 0);
  EXPECT_EQ(dos.errors("EXTRA"), "dayturn: X and 1 more: ignored: a run takes one event file\r\n");
  EXPECT_EQ(read_file(folder.path("WEEK.EVT")), fixture("two.want"));
}

// What a run finds at its journal's name, the 8.3 name of the file as DOS
// tells it with its last character changed to '~': a journal left by a run
// cut short puts the file back before the run rolls it, whatever spelling
// opened the file; a retired one is removed. What no run on this file can
// have left there, another file's journal (D.EVX's and D.EVT's share the
// name) or zeros with the user's data behind them, is left alone, and the
// rewrite, which needs the name, stops and names it.
TEST(Dos, JournalLeftBehind) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  const std::string original = fixture("week.evt");
  const std::string rolled = fixture("week.want");
  const std::string mixed = mixed_file(original, rolled);
  std::string retired = complete_journal(original, "C.EVT");
  retired[JOURNAL_STATE_AT] = static_cast<char>(JOURNAL_RETIRED);
  // Zeros and data no journal of E.EVT saves: the user's.
  const std::string zeroed = std::string(64, '\0') + "important data\r\n";
  const struct {
    const char* file;
    const char* tail;  // what the run is given
    std::string event;
    std::string journal;
    const char* error;  // what the error stream says; nullptr: nothing, and the file rolls
  } cases[] = {
      {"A", "A", mixed, complete_journal(original, "A.EVT"), nullptr},
      // DOS cuts an extension to three characters: B.EVTX opens B.EVT.
      {"B", "B.EVTX", mixed, complete_journal(original, "B.EVT"), nullptr},
      {"C", "C", original, retired, nullptr},
      {"D", "D", original, complete_journal(original, "D.EVX"),
       "dayturn: C:\\D.EV~: the journal of a file of another name holds this name"},
      {"E", "E", original, zeroed, "dayturn: C:\\E.EV~: not a journal of dayturn"},
  };
  dos_session dos(folder);
  for (const auto& c : cases) {
    write_file(folder.path(std::string(c.file) + ".EVT"), c.event);
    write_file(folder.path(std::string(c.file) + ".EV~"), c.journal);
    dos.run(c.file, c.tail);
  }
  dos.start();
  for (const auto& c : cases) {
    const bool rolls = c.error == nullptr;
    EXPECT_EQ(dos.status(c.file), rolls ? 0 : 4) << c.tail;
    EXPECT_EQ(read_file(folder.path(std::string(c.file) + ".EVT")), rolls ? rolled : original) << c.tail;
    EXPECT_EQ(file_exists(folder.path(std::string(c.file) + ".EV~")), !rolls) << c.tail;
    if (rolls) {
      // A journal that put the file back first is told of, naming the
      // file as the run was given it.
      const std::string given = std::strchr(c.tail, '.') ? c.tail : std::string(c.tail) + ".evt";
      EXPECT_EQ(dos.errors(c.file),
                c.event == mixed ? "dayturn: " + given +
                                       ": an interrupted rewrite was undone first: the file is "
                                       "back as that run found it\r\n"
                                 : "")
          << c.tail;
    } else {
      EXPECT_EQ(read_file(folder.path(std::string(c.file) + ".EV~")), c.journal) << c.tail;
      EXPECT_EQ(dos.errors(c.file).rfind(c.error, 0), 0u) << dos.errors(c.file);
    }
  }
}

// A file whose name ends in '~' has a journal too, its last character
// '_': a rewrite cut short is put back from it, and a rewrite that changes
// the length is journaled and leaves nothing behind.
TEST(Dos, NameEndingInTildeHasAJournal) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  const std::string original = fixture("week.evt");
  const std::string rolled = fixture("week.want");
  write_file(folder.path("CUT.EV~"), mixed_file(original, rolled));
  write_file(folder.path("CUT.EV_"), complete_journal(original, "CUT.EV~"));
  write_file(folder.path("PLAN.EV~"), original);
  dos_session dos(folder);
  dos.run("CUT", "CUT.EV~");
  dos.run("PLAN", "PLAN.EV~");
  dos.start();
  for (const char* name : {"CUT", "PLAN"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos.status(name), 0);
    // CUT.EV~ was a rewrite cut short, which its journal undid first.
    EXPECT_EQ(dos.errors(name), std::string(name) == "CUT"
                                    ? "dayturn: CUT.EV~: an interrupted rewrite was undone first: "
                                      "the file is back as that run found it\r\n"
                                    : "");
    EXPECT_EQ(read_file(folder.path(std::string(name) + ".EV~")), rolled);
    EXPECT_FALSE(file_exists(folder.path(std::string(name) + ".EV_")));
  }
}

// On a disk image DOSBox does not cut a file by a write of no bytes: a
// shrinking rewrite there does not begin, as the run finds out on its new
// journal, and its line says to roll the file on a mounted folder. The DOS
// manual says so of the shipped sample, whose first run shortens it, and
// that on a mounted folder it rolls as on DOS.
TEST(Dos, CutThatDoesNotTakeLeavesTheFileAsItWas) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  const floppy_image floppy(folder.path("FLOPPY.IMG"));
  ASSERT_TRUE(floppy.format(360));
  const std::string input = fixture("../../examples/week.evt");
  write_file(folder.path("WEEK.EVT"), input);
  ASSERT_TRUE(floppy.put(folder.path("WEEK.EVT"), "WEEK.EVT"));
  dos_session dos(folder);
  dos.run("FLOPPY", "A:\\WEEK");
  dos.run("FOLDER", "WEEK");
  dos.start(floppy.mount());
  EXPECT_EQ(dos.status("FLOPPY"), 4);
  const std::string output = dos.output("FLOPPY");
  EXPECT_EQ(output.substr(output.size() - 26), "ERROR WRITING EVENT FILE\r\n");
  // The line says what to do.
  EXPECT_EQ(dos.errors("FLOPPY"),
            "dayturn: A:\\WEEK.evt: this drive does not cut files short: roll the file on one that does, "
            "such as a mounted folder; a rewrite that changes its length could not be undone, the file is as "
            "it was\r\n");
  EXPECT_EQ(floppy.read("WEEK.EVT"), input);
  EXPECT_FALSE(floppy.lists("WEEK.EV~")) << "a journal was left on the floppy";
  // The same run on the mounted folder reports the same changes, and rolls.
  EXPECT_EQ(dos.status("FOLDER"), 0);
  EXPECT_EQ(dos.output("FOLDER"), output.substr(0, output.size() - 26) + "Normal Exit\r\n");
  const std::string rolled = read_file(folder.path("WEEK.EVT"));
  EXPECT_LT(rolled.size(), input.size());
  EXPECT_EQ(rolled.substr(0, 8), "010190\r\n");
}

// A floppy with no cluster free, holding an event file whose rewrite must
// grow into a new cluster: the run fails and the file keeps every byte.
TEST(Dos, FullFloppyLeavesTheFileAsItWas) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  const floppy_image floppy(folder.path("FLOPPY.IMG"));
  ASSERT_TRUE(floppy.format(360));
  // LF line ends become CR LF: the file grows past its two clusters of
  // 1 KiB. Its second has room for a few bytes, so a write that went ahead
  // would leave part of itself behind.
  std::string entries;
  for (int i = 0; i < 12; ++i) entries += "010190\nS\nL\n";
  const std::string input = entries + std::string(2038 - entries.size() - 1, 'r') + "\n";
  write_file(folder.path("WEEK.EVT"), input);
  ASSERT_TRUE(floppy.put(folder.path("WEEK.EVT"), "WEEK.EVT"));
  // Fill every cluster that is left.
  const long free_bytes = floppy.free_bytes();
  ASSERT_GT(free_bytes, 0);
  write_file(folder.path("FILLER"), std::string(static_cast<std::size_t>(free_bytes), 'f'));
  ASSERT_TRUE(floppy.put(folder.path("FILLER"), "FILLER"));
  ASSERT_EQ(floppy.free_bytes(), 0) << "the disk is not full";

  dos_session dos(folder);
  dos.run("FLOPPY", "A:\\WEEK");
  dos.start(floppy.mount());
  EXPECT_EQ(dos.status("FLOPPY"), 4);
  EXPECT_EQ(dos.output("FLOPPY"), with_crlf("010190\n is now 010290\n"
                                             "010190\n is now 010290\n010190\n is now 010290\n"
                                             "010190\n is now 010290\n010190\n is now 010290\n"
                                             "010190\n is now 010290\n010190\n is now 010290\n"
                                             "010190\n is now 010290\n010190\n is now 010290\n"
                                             "010190\n is now 010290\n010190\n is now 010290\n"
                                             "010190\n is now 010290\nERROR WRITING EVENT FILE\n"));
  EXPECT_EQ(floppy.read("WEEK.EVT"), input);
  EXPECT_FALSE(floppy.lists("WEEK.EV~")) << "a journal was left on the floppy";
}

// The DOS manual's batch file, as the package gives it, run as written
// for a file that rolls, one that is missing and one whose journal's name
// another file holds: it takes the branch of each status, and DAYTURN.LOG
// holds what the manual says it holds, standard output alone, the reason
// staying on the screen.
TEST(Dos, ManualBatchFileTellsWhatHappened) {
  SKIP_UNLESS_DOS();
  const char* package = std::getenv("DAYTURN_TEST_DOS_PACKAGE");
  ASSERT_TRUE(package && *package) << "DAYTURN_TEST_DOS_PACKAGE names DAYTURN.ZIP";
  scratch_folder folder;
  ASSERT_EQ(shell("unzip -q -p '" + std::string(package) + "' DOC/DAYTURN/DAYTURN.TXT > '" +
                  folder.path("MANUAL") + "'"),
            0);
  // The batch file: the indented lines from @ECHO OFF to :END, each ECHO
  // also kept in SAID.TXT.
  std::string batch;
  bool inside = false;
  const std::string manual = read_file(folder.path("MANUAL"));
  for (std::size_t at = 0, end; at < manual.size(); at = end + 1) {
    end = manual.find('\n', at);
    if (end == std::string::npos) end = manual.size();
    std::string line = manual.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos) continue;
    line = line.substr(text);
    if (line == "@ECHO OFF") inside = true, batch.clear();
    if (!inside) continue;
    batch += line.rfind("ECHO ", 0) == 0 ? line + " >> SAID.TXT\r\n" : line + "\r\n";
    if (line == ":END") inside = false;
  }
  ASSERT_NE(batch.find("IF ERRORLEVEL"), std::string::npos) << "no batch file in the manual";
  write_file(folder.path("EXAMPLE.BAT"), batch);
  const struct {
    const char* folder;
    const char* event;    // WEEK.EVT's bytes; nullptr: none
    const char* journal;  // WEEK.EV~'s; nullptr: none
    const char* said;     // the start of what the batch file said
    const char* logged;   // the last line of DAYTURN.LOG
  } cases[] = {
      {"ROLLS", "010190\r\nS\r\nL\r\n", nullptr, "The dates in WEEK moved on", "Normal Exit"},
      {"MISSING", nullptr, nullptr, "WEEK was left as it was", "ERROR OPENING EVENT FILE"},
      {"HELD", "01/15/89\r\nS\r\nL\r\n", "not a journal", "WEEK could not be written", "ERROR WRITING EVENT FILE"},
  };
  std::string commands = "SET PATH=C:\\\r\n";
  for (const auto& c : cases) {
    const std::string sub = folder.path(c.folder);
    shell("mkdir '" + sub + "'");
    if (c.event != nullptr) write_file(sub + "/WEEK.EVT", c.event);
    if (c.journal != nullptr) write_file(sub + "/WEEK.EV~", c.journal);
    commands += std::string("CD ") + c.folder + "\r\nCALL ..\\EXAMPLE.BAT\r\nCD ..\r\n";
  }
  write_file(folder.path("CASES.BAT"), commands);
  dos_session dos(folder);
  dos.run_command("CASES", "CALL CASES.BAT");
  dos.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string said = read_file(folder.path(std::string(c.folder) + "/SAID.TXT"));
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
    std::string log = read_file(folder.path(std::string(c.folder) + "/DAYTURN.LOG"));
    EXPECT_EQ(log.find("dayturn:"), std::string::npos) << log;
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
    EXPECT_EQ(log.substr(log.find_last_of('\n') + 1), c.logged) << log;
  }
}

// DAYTURN.ZIP unpacked onto a disk of its own, as a user installs it: DOS
// finds every file by its 8.3 name, and BIN\DAYTURN.COM, run from another
// drive, finds the event file there and says where the manual is.
TEST(Dos, PackageRunsFromItsBinFolder) {
  SKIP_UNLESS_DOS();
  const char* package = std::getenv("DAYTURN_TEST_DOS_PACKAGE");
  ASSERT_TRUE(package && *package) << "DAYTURN_TEST_DOS_PACKAGE names DAYTURN.ZIP";
  scratch_folder folder;
  const floppy_image disk(folder.path("PACKAGE.IMG"));
  const std::string unpacked = folder.path("unpacked");
  ASSERT_EQ(shell("unzip -q '" + std::string(package) + "' -d '" + unpacked + "'"), 0);
  ASSERT_TRUE(disk.format(1440));
  ASSERT_TRUE(disk.put_all(unpacked));
  for (const char* name : {"APPINFO/DAYTURN.LSM", "BIN/DAYTURN.COM", "DOC/DAYTURN/DAYTURN.TXT",
                           "DOC/DAYTURN/LICENSE.TXT", "DOC/DAYTURN/CHANGES.TXT", "SOURCE/DAYTURN/SOURCES.ZIP"})
    EXPECT_TRUE(disk.lists(name)) << name;
  // The session runs in C:\, with the package on drive A:.
  write_file(folder.path("WEEK.EVT"), fixture("two.evt"));
  dos_session dos(folder);
  // Only the package's copy of the program is there to run.
  std::remove(folder.path("DAYTURN.COM").c_str());
  dos.run_command("HELP", "A:\\BIN\\DAYTURN /?");
  dos.run_command("WEEK", "A:\\BIN\\DAYTURN WEEK");
  dos.start(disk.mount());
  EXPECT_EQ(dos.status("HELP"), 0);
  EXPECT_NE(dos.output("HELP").find("DOC\\DAYTURN\\DAYTURN.TXT where DAYTURN.ZIP was unpacked"),
            std::string::npos);
  EXPECT_EQ(dos.status("WEEK"), 0);
  EXPECT_EQ(dos.output("WEEK"),
            with_crlf("010190\n is now 010290\n063089\n is now 070189\nNormal Exit\n"));
  EXPECT_EQ(read_file(folder.path("WEEK.EVT")), fixture("two.want"));
}

}  // namespace
