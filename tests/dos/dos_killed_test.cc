// DAYTURN.COM in DOSBox, the DOSBox process killed (as a crash of it or of
// the machine would end it) at several moments of a journaled rewrite of a
// large shrinking file on a mounted folder; a clean run in a new DOSBox
// must then find the original rolled once or twice, never a mix. The
// moments are told by what the host sees of the journal and of the file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_session.h"
#include "roller/rollback_journal.h"
#include "support/event_runs.h"
#include "support/program_runner.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// 8 MiB after twelve entries whose dates lose their '/': the rewrite
// journals all of the file and moves the rest.
constexpr std::size_t REST = 8u << 20;

long long size_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// Starts DOSBox on folder, running DAYTURN WEEK once; returns its process.
pid_t start_dosbox(const scratch_folder& folder) {
  write_file(folder.path("DOSBOX.CNF"),
             dosbox_config(folder.root(), "c:\nDAYTURN WEEK > KILLED.OUT\n"));
  std::vector<std::string> env{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string conf = folder.path("DOSBOX.CNF");
  std::vector<char*> argv{const_cast<char*>("dosbox"), const_cast<char*>("-conf"), conf.data(),
                          const_cast<char*>("-exit"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.root().c_str());
  pid_t child = -1;
  if (posix_spawnp(&child, "dosbox", &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// A moment of the rewrite: the journal holds a share of the file, or the
// move has gone on for a share of the time it took in a whole run.
struct kill_moment {
  const char* name;
  double journal_share;  // of the journal's full length, before the move
  double move_share;     // of the move's time, once the journal is full; < 0: none
  bool at_the_cut;       // or once the host sees the file cut
};

struct kill_result {
  std::string fault;
  std::string outcome;
};

// Waits until the moment comes in folder; the move's time is move_seconds,
// the journal's full length full. Returns false when DOSBox ended first,
// and has then waited for it.
bool wait_for(const scratch_folder& folder, const kill_moment& moment, long long full,
              double move_seconds, long long original, pid_t dosbox) {
  const std::string journal = folder.path("WEEK.EV~");
  const auto give_up = clock_type::now() + std::chrono::seconds(120);
  const long long want = static_cast<long long>(moment.journal_share * static_cast<double>(full));
  while (clock_type::now() < give_up && size_of(journal) < want) {
    if (waitpid(dosbox, nullptr, WNOHANG) == dosbox) return false;
    usleep(2000);
  }
  while (moment.at_the_cut && clock_type::now() < give_up &&
         size_of(folder.path("WEEK.EVT")) == original) {
    if (waitpid(dosbox, nullptr, WNOHANG) == dosbox) return false;
    usleep(500);
  }
  if (moment.move_share < 0) return true;
  const auto until = clock_type::now() +
                     std::chrono::duration_cast<clock_type::duration>(
                         std::chrono::duration<double>(moment.move_share * move_seconds));
  while (clock_type::now() < until) {
    if (waitpid(dosbox, nullptr, WNOHANG) == dosbox) return false;
    usleep(2000);
  }
  return true;
}

TEST(DosKilled, NextRunFindsOneRollOrTwo) {
  SKIP_UNLESS_DOS();
  const std::string original = twelve("01/15/89", "\r\n", rest_bytes(REST));
  // What the Linux program, which rolls as DOS does, makes of it.
  std::vector<std::string> rolls{original};
  {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), original);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(run_dayturn_program(folder.root(), {"WEEK"}).status, 0);
      rolls.push_back(read_file(folder.path("WEEK.evt")));
    }
  }
  // A whole run, for the time its move takes: from the journal's last
  // bytes the host sees to the file's cut.
  const long long full = static_cast<long long>(JOURNAL_HEADER_SIZE + 8 + original.size());
  double move_seconds = 0;
  {
    scratch_folder folder;
    write_file(folder.path("WEEK.EVT"), original);
    write_file(folder.path("DAYTURN.COM"), read_file(dos_program()));
    pid_t dosbox = start_dosbox(folder);
    ASSERT_GT(dosbox, 0) << "cannot start DOSBox";
    clock_type::time_point journaled{}, cut{};
    while (waitpid(dosbox, nullptr, WNOHANG) != dosbox) {
      const auto now = clock_type::now();
      if (journaled == clock_type::time_point{} && size_of(folder.path("WEEK.EV~")) >= full)
        journaled = now;
      if (cut == clock_type::time_point{} &&
          size_of(folder.path("WEEK.EVT")) == static_cast<long long>(rolls[1].size()))
        cut = now;
      usleep(2000);
    }
    ASSERT_EQ(read_file(folder.path("WEEK.EVT")), rolls[1]) << "a whole run in DOSBox";
    ASSERT_NE(journaled, clock_type::time_point{}) << "the host never saw the whole journal";
    // The host may see the cut only as DOSBox ends.
    if (cut == clock_type::time_point{}) cut = clock_type::now();
    move_seconds = std::chrono::duration<double>(cut - journaled).count();
  }

  const kill_moment moments[] = {
      {"journal_half", 0.5, -1, false}, {"journal_whole", 1.0, -1, false},
      {"move_tenth", 1.0, 0.1, false},  {"move_third", 1.0, 0.33, false},
      {"move_half", 1.0, 0.5, false},   {"move_late", 1.0, 0.8, false},
      {"cut_seen", 1.0, -1, true},
  };
  constexpr std::size_t COUNT = sizeof moments / sizeof moments[0];
  kill_result results[COUNT];
  // Each kill in a folder and a DOSBox of its own, side by side.
  std::vector<std::thread> kills;
  for (std::size_t i = 0; i < COUNT; ++i) {
    kills.emplace_back([&, i] {
      scratch_folder folder;
      write_file(folder.path("WEEK.EVT"), original);
      write_file(folder.path("DAYTURN.COM"), read_file(dos_program()));
      pid_t dosbox = start_dosbox(folder);
      if (dosbox <= 0) {
        results[i].fault = "cannot start DOSBox";
        return;
      }
      const bool killed = wait_for(folder, moments[i], full, move_seconds,
                                   static_cast<long long>(original.size()), dosbox);
      if (killed) {
        kill(dosbox, SIGKILL);
        waitpid(dosbox, nullptr, 0);
      }
      const long long journal_left = size_of(folder.path("WEEK.EV~"));
      const std::string after_kill = size_of(folder.path("WEEK.EVT")) ==
                                             static_cast<long long>(original.size())
                                         ? "" : " (file cut)";
      // The clean run, in a new DOSBox.
      dos_session dos(folder);
      dos.run("NEXT", "WEEK");
      dos.start();
      const std::string after = read_file(folder.path("WEEK.EVT"));
      const int days = after == rolls[1] ? 1 : after == rolls[2] ? 2 : -1;
      results[i].outcome = std::string(killed ? "" : "(ended before the kill) ") +
                           (days == 1 ? "undone" : days == 2 ? "finished" : "MIX") +
                           ", journal left " + std::to_string(journal_left) + " bytes" + after_kill;
      if (dos.status("NEXT") != 0)
        results[i].fault = "the clean run ended with status " + std::to_string(dos.status("NEXT"));
      if (days < 0) results[i].fault += " the clean run left neither one roll nor two";
      if (file_exists(folder.path("WEEK.EV~"))) results[i].fault += " a journal stayed";
    });
  }
  for (std::thread& t : kills) t.join();

  std::printf("DOSBox killed inside the rewrite of %zu bytes (move %.1f s):\n", original.size(),
              move_seconds);
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < COUNT; ++i) {
    std::printf("  %-16s %s%s%s\n", moments[i].name, results[i].outcome.c_str(),
                results[i].fault.empty() ? "" : ": ", results[i].fault.c_str());
    if (!results[i].fault.empty()) faults.push_back(std::string(moments[i].name) + ":" + results[i].fault);
  }
  expect_no_faults("DosKilled.mounted_folder", faults);
}

}  // namespace
