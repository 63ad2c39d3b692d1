// The built program's command line: name completion, the usage, help
// and version, open failures, and what the error stream tells.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture_cases.h"
#include "support/program_runner.h"

namespace {

struct name_case {
  std::vector<std::string> arguments;
  const char* opened;     // the file the run must change
  const char* untouched;  // a file the run must leave alone
};

TEST(CommandLine, NameIsCompletedOnlyWithoutADot) {
  const name_case cases[] = {
      {{"WEEK"}, "WEEK.evt", "WEEK"},
      {{"WEEK.DAT"}, "WEEK.DAT", "WEEK.DAT.evt"},
      // Windows drops a name's trailing dots itself.
      {{"WEEK."}, testing_windows_program() ? "WEEK" : "WEEK.", "WEEK..evt"},
      {{"OLD.DIR/WEEK"}, "OLD.DIR/WEEK", "OLD.DIR/WEEK.evt"},
      // "--" ends the options: what follows is the name, whatever it is.
      {{"--", "-x"}, "-x.evt", "-x"},
      {{"--", "--helpx"}, "--helpx.evt", "--helpx"},
      {{"--", "-h"}, "-h.evt", "-h"},
      {{"--", "--"}, "--.evt", "--"},
      {{"-"}, "-.evt", "-"},
      {{"./--help"}, "--help", "--help.evt"},
      {{"./-h"}, "-h", "-h.evt"},
  };
  const std::string input = fixture("two.evt");
  for (const name_case& c : cases) {
    scratch_folder folder;
    mkdir(folder.path("OLD.DIR").c_str(), 0755);
    write_file(folder.path(c.opened), input);
    write_file(folder.path(c.untouched), input);
    program_run run = run_dayturn_program(folder.root(), c.arguments);
    const std::string what = c.arguments.back();
    EXPECT_EQ(run.status, 0) << what << ": " << run.errors;
    EXPECT_EQ(read_file(folder.path(c.opened)), fixture("two.want")) << what;
    EXPECT_EQ(read_file(folder.path(c.untouched)), input) << what;
  }
}

// An option the program does not know is refused as one, before any file
// is opened, even where a file has its name: the usage line, then the help
// hint, status 1.
TEST(CommandLine, UnknownOptionsAreRefused) {
  const bool windows = testing_windows_program();
  const std::string hint = windows ? "Try 'dayturn /?' for more information.\n"
                                   : "Try 'dayturn --help' for more information.\n";
  struct {
    std::vector<std::string> arguments;
    const char* refused;  // the option the error stream names
  } cases[] = {
      {{"--verbose"}, "--verbose"}, {{"-x"}, "-x"},        {{"--verison", "WEEK"}, "--verison"},
      {{"-n", "-x"}, "-x"},         {{"-nx"}, "-nx"},      {{"--dry-run=yes"}, "--dry-run=yes"},
  };
  for (const auto& c : cases) {
    scratch_folder folder;
    const std::string file = std::string(c.refused) + ".evt";
    write_file(folder.path(file), fixture("two.evt"));
    write_file(folder.path("WEEK.evt"), fixture("two.evt"));
    program_run run = run_dayturn_program(folder.root(), c.arguments);
    EXPECT_EQ(run.status, 1) << c.refused;
    EXPECT_EQ(run.output, printed("USAGE: DAYTURN EVENT.EVT\n")) << c.refused;
    EXPECT_EQ(run.errors,
              printed("dayturn: unrecognized option '" + std::string(c.refused) + "'\n" + hint))
        << c.refused;
    EXPECT_EQ(read_file(folder.path(file)), fixture("two.evt")) << c.refused;
    EXPECT_EQ(read_file(folder.path("WEEK.evt")), fixture("two.evt")) << c.refused;
  }
  // Options and no name: the usage line, as with no argument.
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"--"}, {"-n"}, {"--dry-run", "--"}}) {
    scratch_folder folder;
    program_run run = run_dayturn_program(folder.root(), line);
    EXPECT_EQ(run.status, 1) << line.back();
    EXPECT_EQ(run.output, printed("USAGE: DAYTURN EVENT.EVT\n")) << line.back();
    EXPECT_EQ(run.errors, printed(hint)) << line.back();
  }
}

// Returns the names in folder and the bytes of each file there.
std::string folder_listing(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string line = entry.path().string().substr(folder.size());
    if (entry.is_regular_file()) line.append(" ").append(read_file(entry.path().string()));
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  std::string listing;
  for (const std::string& line : entries) listing += line + "\n";
  return listing;
}

// A dry run makes a run's checks and reports and writes nothing: the file,
// whatever is at its journal's name and every other file stay as they
// were; it ends with its own line where a run would say "Normal Exit", and
// with the run's refusal, or the doubt status 3 where a run would first act
// on what is at the journal's name.
TEST(CommandLine, DryRunWritesNothing) {
  const bool windows = testing_windows_program();
  const std::string dry_end = "Dry run: nothing was written\n";
  const file_case& week = fixture_cases()[0];
  const std::string week_reports =
      std::string(week.output).substr(0, std::string(week.output).rfind("Normal Exit"));
  struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string fixture;  // WEEK.evt's bytes, from tests/data
    std::string journal;  // what is at the journal's name; empty: nothing
    int status;
    std::string output;
    std::string told;  // the error stream's line after "dayturn: "; empty: none
  } cases[] = {
      {"a file a run would roll", {"-n", "WEEK"}, "week.evt", "", 0, week_reports + dry_end, ""},
      {"the long option", {"--dry-run", "WEEK"}, "two.evt", "", 0,
       "010190\n is now 010290\n063089\n is now 070189\n" + dry_end, ""},
      {"after --", {"-n", "--", "WEEK"}, "empty.evt", "", 0, dry_end, ""},
      {"a line too long", {"-n", "WEEK"}, "long_short.evt", "", 3, "EVENT FILE LINE 2 TOO LONG\n",
       "WEEK.evt: line 2: 12 characters, at most 5"},
      {"no such file", {"-n", "NOSUCH"}, "two.evt", "", 2, "ERROR OPENING EVENT FILE\n",
       "NOSUCH.evt: No such file or directory"},
      {"something at the journal's name", {"-n", "WEEK"}, "two.evt", "not a journal", 3,
       "ERROR READING EVENT FILE\n",
       "WEEK.evt-journal: a run would act on what is here first; nothing was written"},
  };
  for (const auto& c : cases) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), fixture(c.fixture));
    write_file(folder.path("other.evt"), fixture("two.evt"));
    if (!c.journal.empty()) write_file(folder.path("WEEK.evt-journal"), c.journal);
    const std::string before = folder_listing(folder.root());
    program_run run = run_dayturn_program(folder.root(), c.arguments);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.output, printed(c.output)) << c.name;
    if (c.told.empty()) {
      EXPECT_EQ(run.errors, "") << c.name;
    } else if (windows) {
      // Windows names the journal by its full name, in its own words.
      EXPECT_NE(run.errors.find(c.told.substr(0, c.told.find(": "))), std::string::npos)
          << c.name << ": " << run.errors;
    } else {
      EXPECT_NE(run.errors.find(c.told), std::string::npos) << c.name << ": " << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_EQ(folder_listing(folder.root()), before) << c.name;
  }
  if (windows) {
    // /N in any case is the same option there.
    for (const char* option : {"/N", "/n"}) {
      scratch_folder folder;
      write_file(folder.path("WEEK.evt"), fixture("two.evt"));
      program_run run = run_dayturn_program(folder.root(), {option, "WEEK"});
      EXPECT_EQ(run.status, 0) << option;
      EXPECT_EQ(run.output.substr(run.output.size() - printed(dry_end).size()), printed(dry_end));
      EXPECT_EQ(read_file(folder.path("WEEK.evt")), fixture("two.evt")) << option;
    }
  }
}

TEST(CommandLine, UsageHelpAndVersion) {
  scratch_folder folder;
  program_run none = run_dayturn_program(folder.root(), {});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.output, printed("USAGE: DAYTURN EVENT.EVT\n"));

  // Every way of asking for help on the platform gives the same help,
  // ending with where that platform's manual is.
  const std::string manual = testing_windows_program() ? "See DAYTURN.TXT" : "See dayturn(1)";
  std::vector<std::string> asks{"--help", "-h"};
  // On Windows a slash and a word is an option: the help's, in any case.
  if (testing_windows_program()) asks.insert(asks.end(), {"/?", "/H", "/h", "/HELP", "/help"});
  std::string first_help;
  for (const std::string& ask : asks) {
    program_run help = run_dayturn_program(folder.root(), {ask, "more"});
    EXPECT_EQ(help.status, 0) << ask;
    EXPECT_EQ(help.output.rfind(printed("USAGE: DAYTURN EVENT.EVT\n"), 0), 0u) << help.output;
    for (const char* word : {".evt", "0 ", "1 ", "2 ", "3 ", "4 ", "-h"})
      EXPECT_NE(help.output.find(word), std::string::npos) << ask << ": " << word;
    const std::size_t last_line = help.output.rfind(printed("\n\n")) + printed("\n\n").size();
    EXPECT_EQ(help.output.compare(last_line, manual.size(), manual), 0) << help.output;
    if (first_help.empty()) first_help = help.output;
    EXPECT_EQ(help.output, first_help) << ask;
  }
  if (testing_windows_program()) {
    EXPECT_NE(first_help.find("/?"), std::string::npos);
    EXPECT_NE(first_help.find("ERRORLEVEL"), std::string::npos);
    // Any other is an option it does not know, never a file in the root.
    for (const char* unknown : {"/X", "/week"}) {
      program_run run = run_dayturn_program(folder.root(), {unknown});
      EXPECT_EQ(run.status, 1) << unknown;
      EXPECT_EQ(run.output, printed("USAGE: DAYTURN EVENT.EVT\n")) << unknown;
    }
  } else {
    // Elsewhere a leading '/' begins a path like any other: ?.evt and H.evt
    // in the root folder.
    for (const char* path : {"/?", "/H", "/X"})
      EXPECT_EQ(run_dayturn_program(folder.root(), {path}).status, 2) << path;
    EXPECT_EQ(first_help.find("/?"), std::string::npos);
  }
  // Users read the help on a screen of 80 columns and 25 lines, with the
  // command typed above it and the next prompt below.
  EXPECT_LE(std::count(first_help.begin(), first_help.end(), '\n'), 23) << first_help;
  std::size_t start = 0;
  for (std::size_t end; (end = first_help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u) << first_help.substr(start, end - start);

  program_run version = run_dayturn_program(folder.root(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind(printed("dayturn " DAYTURN_VERSION "\nCopyright " DAYTURN_COPYRIGHT "\n"), 0), 0u)
      << version.output;
  EXPECT_NE(version.output.find("License: MIT (Expat)"), std::string::npos) << version.output;
}

// A name that cannot be opened as a regular file for reading and writing
// ends the run with status 2, creating and changing nothing.
TEST(CommandLine, OpenFailures) {
  scratch_folder folder;
  mkdir(folder.path("folder.evt").c_str(), 0755);
  ASSERT_EQ(mkfifo(folder.path("pipe.evt").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = folder.path("sock.evt");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // 124 characters complete to 128, one too many, though the file is
  // there: so is a name of 128 with its extension. Cut to 127, the name
  // would open this other file.
  const std::string long_name(124, 'n');
  write_file(folder.path(long_name + ".evt"), "010190\r\n");
  write_file(folder.path(long_name + ".ev"), "010190\r\n");
  const std::string long_named = std::string(124, 'd') + ".evt";
  write_file(folder.path(long_named), "010190\r\n");

  // Each refusal names the file on the error stream and says why, in the
  // system's words where it has them.
  struct refusal {
    std::string name;
    std::string told;  // the line after "dayturn: ", on Linux
  };
  std::vector<refusal> refusals{
      {"NOSUCH", "NOSUCH.evt: No such file or directory"},
      {"folder", "folder.evt: Is a directory"},
      {long_name, long_name + ": the name is too long"},
      {long_named, long_named + ": the name is too long"},
      {std::string(128, 'd') + ".evt", std::string(128, 'd') + ".evt: the name is too long"}};
  // Windows has no FIFOs or sockets, and no /dev.
  if (!testing_windows_program())
    refusals.insert(refusals.end(), {{"pipe", "pipe.evt: not a regular file"},
                                     {"sock", "sock.evt: No such device or address"},
                                     {"/dev/./null", "/dev/./null: not a regular file"}});
  for (const refusal& r : refusals) {
    program_run run = run_dayturn_program(folder.root(), {r.name});
    EXPECT_EQ(run.status, 2) << r.name;
    EXPECT_EQ(run.output, printed("ERROR OPENING EVENT FILE\n")) << r.name;
    if (testing_windows_program()) {
      const std::string subject = "dayturn: " + r.told.substr(0, r.told.find(": ") + 2);
      EXPECT_EQ(run.errors.substr(0, subject.size()), subject) << r.name;
    } else {
      EXPECT_EQ(run.errors, "dayturn: " + r.told + "\n") << r.name;
    }
  }
  EXPECT_FALSE(file_exists(folder.path("NOSUCH.evt")));
  EXPECT_FALSE(file_exists(folder.path("NOSUCH")));
  for (const std::string& kept : {long_name + ".evt", long_name + ".ev", long_named})
    EXPECT_EQ(read_file(folder.path(kept)), "010190\r\n") << kept;
  close(sock);

  // The longest names that fit, 127 bytes completed or given whole, are
  // opened.
  for (const std::string& longest : {std::string(123, 'k'), std::string(123, 'j') + ".evt"}) {
    const std::string file = longest.find('.') == std::string::npos ? longest + ".evt" : longest;
    write_file(folder.path(file), fixture("two.evt"));
    EXPECT_EQ(run_dayturn_program(folder.root(), {longest}).status, 0) << longest;
    EXPECT_EQ(read_file(folder.path(file)), fixture("two.want")) << longest;
  }
}

// A name that exists only in another case, on a folder that keeps case,
// is named in the refusal; arguments after the first are ignored, and
// said to be; the usage line is followed by where the help is.
TEST(CommandLine, WhatTheErrorStreamTells) {
  scratch_folder folder;
  write_file(folder.path("WEEK.EVT"), fixture("two.evt"));
  write_file(folder.path("a.evt"), fixture("two.evt"));
  write_file(folder.path("mon.evt"), fixture("two.evt"));
  std::string up = folder.root().substr(folder.root().rfind('/'));
  up.insert(0, "..");
  up.append("/mon");
  const bool windows = testing_windows_program();
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string told;  // on Linux; on Windows, the same where it is ours
  } cases[] = {
      {{"WEEK"}, windows ? 0 : 2,
       windows ? "" : "dayturn: WEEK.evt: No such file or directory (there is WEEK.EVT)\n"},
      {{"a", "b.evt"}, 0, "dayturn: b.evt: ignored: a run takes one event file\n"},
      {{"a", "b.evt", "c", "d"}, 0,
       "dayturn: b.evt and 2 more: ignored: a run takes one event file\n"},
      {{}, 1,
       windows ? "Try 'dayturn /?' for more information.\n"
               : "Try 'dayturn --help' for more information.\n"},
      // A '.' in a folder keeps ".evt" from being added; the name with it
      // is told where it exists.
      {{"./mon"}, 2, "dayturn: ./mon: No such file or directory (there is ./mon.evt)\n"},
      {{up}, 2, "dayturn: " + up + ": No such file or directory (there is " + up + ".evt)\n"},
      {{"./tue"}, 2, "dayturn: ./tue: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    program_run run = run_dayturn_program(folder.root(), c.arguments);
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(run.status, c.status) << what;
    // Windows words a failure in its own way: the name and what the run
    // adds after the words are checked there.
    const std::string words = ": No such file or directory";
    if (windows && c.told.find(words) != std::string::npos) {
      const std::string start = c.told.substr(0, c.told.find(words) + 2);
      const std::string end = with_crlf(c.told.substr(c.told.find(words) + words.size()));
      EXPECT_EQ(run.errors.rfind(start, 0), 0u) << what << ": " << run.errors;
      EXPECT_EQ(run.errors.substr(run.errors.size() - std::min(run.errors.size(), end.size())), end)
          << what << ": " << run.errors;
    } else {
      EXPECT_EQ(run.errors, windows ? with_crlf(c.told) : c.told) << what;
    }
  }
}

// A line on the error stream keeps its reason however deep the folder its
// name is in: a journal's name is the full name, longer than any name
// typed.
TEST(CommandLine, ErrorLineInADeepFolderKeepsItsReason) {
  if (testing_windows_program())
    GTEST_SKIP() << "wine starts no program in a working folder past 260 characters";
  scratch_folder folder;
  std::string deep = folder.root();
  for (int i = 0; i < 6; ++i) {
    deep.append(1, '/').append(50, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  // Fewer than twelve entries: the file grows, so the rewrite needs its
  // journal's name, which a folder holds.
  write_file(deep + "/WEEK.evt", fixture("two.evt"));
  ASSERT_EQ(mkdir((deep + "/WEEK.evt-journal").c_str(), 0755), 0);
  program_run run = run_dayturn_program(deep, {"WEEK"});
  EXPECT_EQ(run.status, 4);
  const std::string reason = "; the file is as it was" + printed("\n");
  ASSERT_GE(run.errors.size(), reason.size());
  EXPECT_EQ(run.errors.substr(run.errors.size() - reason.size()), reason) << run.errors;
  EXPECT_NE(run.errors.find(std::string(50, 'f') + "/WEEK.evt-journal: "), std::string::npos)
      << run.errors;
  EXPECT_EQ(read_file(deep + "/WEEK.evt"), fixture("two.evt"));
}

// Where standard output and the error stream go to one file, each line
// lands in the order the run wrote it: the usage line before the hint, a
// report before the line that follows it.
TEST(CommandLine, OneStreamKeepsTheOrder) {
  if (testing_windows_program()) GTEST_SKIP() << "the shell's redirection is tested on Linux";
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), fixture("two.evt"));
  const std::string program = program_under_test();
  const struct {
    std::string arguments;
    std::string both;
  } cases[] = {
      {"", "USAGE: DAYTURN EVENT.EVT\nTry 'dayturn --help' for more information.\n"},
      {"--bad", "dayturn: unrecognized option '--bad'\nUSAGE: DAYTURN EVENT.EVT\n"
                "Try 'dayturn --help' for more information.\n"},
      {"-n WEEK more",
       "dayturn: more: ignored: a run takes one event file\n"
       "010190\n is now 010290\n063089\n is now 070189\nDry run: nothing was written\n"},
  };
  for (const auto& c : cases) {
    const std::string command = "cd '" + folder.root() + "' && '" + program + "' " + c.arguments +
                                " > both 2>&1";
    ASSERT_NE(std::system(command.c_str()), -1);
    EXPECT_EQ(read_file(folder.path("both")), c.both) << c.arguments;
  }
}

}  // namespace
