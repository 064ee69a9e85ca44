/*
 * Tests how numbered work folders are handed out: the lowest number not held by any process is
 * taken, and a lock file keeps it until release or the end of the process. Forked children play
 * the other executors, because their locks must belong to separate processes.
 */
#include "qel/background/bkgworkdir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/exceptions.h"
#include "core/files.h"

namespace {

namespace fs = std::filesystem;

// Another executor: a child process that takes a folder, reports it and holds it until
// it is ended.
struct THolder {
  pid_t Pid = -1;
  std::string Folder;
};

THolder HoldFolderInChild(const std::string& base) {
  int report[2];
  EXPECT_EQ(pipe(report), 0);
  THolder holder;
  holder.Pid = fork();
  if (holder.Pid == 0) {
    close(report[0]);
    std::string folder;
    // An exception must not unwind into the child's copy of the test runner; the parent receives
    // an empty name instead, and its comparison fails.
    try {
      folder = qel::GetBkgWorkDirectoryName(base);
    } catch (...) {
    }
    folder += "\n";
    if (write(report[1], folder.data(), folder.size()) < 0) _exit(1);
    for (;;) pause();
  }
  // With the parent's write end left open, the read loop would never see the end of the pipe if
  // the child died early.
  close(report[1]);
  char c;
  while (read(report[0], &c, 1) == 1 && c != '\n') holder.Folder.push_back(c);
  close(report[0]);
  return holder;
}

void End(THolder& holder) {
  kill(holder.Pid, SIGKILL);
  // Waiting makes sure the child is gone, and its lock with it, before the folder is asked for
  // again.
  waitpid(holder.Pid, nullptr, 0);
}

TEST(BkgWorkDirTest, FoldersHeldByOtherProcessesAreSkippedAndReleasedOnesReused) {
  char pattern[] = "/tmp/nax_bkgwd_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  const std::string prefix = base + "/" + core::ProjectName() + "_";
  THolder holders[3];
  for (int i = 0; i < 3; ++i) {
    holders[i] = HoldFolderInChild(base);
    EXPECT_EQ(holders[i].Folder, prefix + std::to_string(i + 1));
  }
  EXPECT_EQ(qel::GetBkgWorkDirectoryName(base), prefix + "4");
  EXPECT_TRUE(fs::exists(prefix + "4/TEMP/" + core::ProjectName() + ".lck"));
  EXPECT_EQ(qel::GetBkgWorkDirectoryName(base), prefix + "5") << "a second call of one process takes another";
  End(holders[1]);  // the kernel drops the lock of an ended process
  // Children hold 1 and 3 and this process holds 4 and 5, so 2 is the lowest free number.
  EXPECT_EQ(qel::GetBkgWorkDirectoryName(base), prefix + "2");
  qel::ReleaseBkgWorkDirectories();
  EXPECT_EQ(qel::GetBkgWorkDirectoryName(base), prefix + "2") << "released by this process, taken again";
  qel::ReleaseBkgWorkDirectories();
  End(holders[0]);
  End(holders[2]);
  fs::remove_all(base);
}

TEST(BkgWorkDirTest, AllTwoHundredHeldIsAClearError) {
  char pattern[] = "/tmp/nax_bkgwd_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  // Takes numbers 1 to 200 within one process; the call after the loop is the 201st and has to
  // fail.
  for (int n = 1; n <= 200; ++n) qel::GetBkgWorkDirectoryName(base);
  try {
    qel::GetBkgWorkDirectoryName(base);
    ADD_FAILURE() << "a folder was given";
  } catch (const core::EError& e) {
    EXPECT_EQ(std::string(e.what()), "Не удалось получить рабочий каталог в каталоге \"" + base + "\".");
  }
  qel::ReleaseBkgWorkDirectories();
  fs::remove_all(base);
}

}  // namespace
