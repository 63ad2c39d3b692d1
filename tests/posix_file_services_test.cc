// The POSIX file services on files in a scratch folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/posix_file_services.h"
#include "program_runner.h"

namespace {

// A journal a run makes is writable by its maker alone and readable by no
// one who cannot read the event file.
TEST(PosixFileServices, NewJournalKeepsTheFilesReaders) {
  const mode_t mask = umask(0);
  umask(mask);
  for (mode_t mode : {0600, 0640, 0664, 0666, 0444}) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), "");
    ASSERT_EQ(chmod(folder.path("WEEK.evt").c_str(), mode), 0);
    posix_file_system files;
    char full_name[FULL_NAME_SIZE];
    const std::string event = folder.path("WEEK.evt");
    disk_file* file = files.open_locked(event.c_str(), full_name, sizeof full_name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(full_name), event);
    const std::string journal = folder.path("WEEK.ev~");
    disk_file* made = files.create_new(journal.c_str());
    ASSERT_NE(made, nullptr);
    struct stat status {};
    ASSERT_EQ(stat(journal.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, ((mode & 0444) | 0200) & ~mask) << std::oct << mode;
    // Made by the runner alone, it is trusted when found.
    made->close();
    disk_file* found = nullptr;
    EXPECT_EQ(files.open_existing(journal.c_str(), found), FILE_FOUND);
    found->close();
    file->close();
  }
}

}  // namespace
