/*
 * Checks the streams, the file helpers, the exception log and the counted start and stop of the
 * core. The stream tests work in memory, while the file tests create real files and folders and
 * delete them at the end. The log tests swap the log sink and hook, which are shared by the whole
 * process, collect the lines in a local vector and then put the old ones back.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/init.h"
#include "core/log.h"

namespace core {
namespace {

// Seeking to -2 from the end of "hello" gives position 3, so a Read of 8 bytes returns just the 2
// that remain. The buffer starts zeroed, which ends the text for the comparison.
TEST(CoreStreams, MemoryStreamReadWriteSeek) {
  TMemoryStream s;
  s.WriteString("hello");
  EXPECT_EQ(s.Size(), 5);
  s.Seek(-2, SeekOrigin::End);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 2u);
  EXPECT_STREQ(buf, "lo");
  s.SetPosition(1);
  s.WriteString("EY");
  EXPECT_EQ(std::string(s.Data().begin(), s.Data().end()), "hEYlo");
  s.SetPosition(4);
  // One byte is left at position 4. Read would return a short count, but ReadBuffer must fill the
  // whole request or throw.
  EXPECT_THROW(s.ReadBuffer(buf, 2), EReadError);
  EXPECT_THROW(s.Seek(-1, SeekOrigin::Begin), EStreamError);
  // The position was beyond 2, so shrinking the stream pulls it back to the new end.
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
}

// A write inside, across the end of and past the end of what the stream holds.
TEST(CoreStreams, MemoryStreamWritesOverAppendAndFillAGap) {
  // Writing at 7 in a stream of 5 bytes fills bytes 5 and 6 with zeros. That expected text is
  // given its length of 8, since otherwise it would end at the first zero byte.
  struct TCase {
    std::int64_t at;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {0, "HE", std::string("HEllo")},
      {3, "LOW", std::string("helLOW")},
      {5, "!", std::string("hello!")},
      {7, "x", std::string("hello\0\0x", 8)},
  };
  for (const TCase& k : cases) {
    TMemoryStream s;
    s.WriteString("hello");
    s.SetPosition(k.at);
    s.WriteString(k.bytes);
    EXPECT_EQ(std::string(s.Data().begin(), s.Data().end()), k.expected) << k.at;
    EXPECT_EQ(s.Position(), k.at + static_cast<std::int64_t>(k.bytes.size())) << k.at;
  }
}

// The window covers bytes 2 to 4 of the base, so position 1 in the part is byte 3 of the base. A
// window of 3 bytes from 5 would end at 8, past the 7 bytes there are, and the constructor refuses
// it.
TEST(CoreStreams, PartStreamIsAReadOnlyWindow) {
  TMemoryStream base(Bytes{'0', '1', '2', '3', '4', '5', '6'});
  TPartStream part(base, 2, 3);
  EXPECT_EQ(part.Size(), 3);
  Bytes all = part.ReadToEnd();
  EXPECT_EQ(std::string(all.begin(), all.end()), "234");
  part.SetPosition(1);
  char c = 0;
  part.ReadBuffer(&c, 1);
  EXPECT_EQ(c, '3');
  EXPECT_THROW(part.Write("x", 1), EWriteError);
  EXPECT_THROW(TPartStream(base, 5, 3), EStreamError);
}

TEST(CoreFiles, TempFilesLinesAndDelete) {
  const std::string a = GetTempFileName("t", ".txt");
  const std::string b = GetTempFileName("t", ".txt");
  EXPECT_NE(a, b);
  EXPECT_TRUE(FileExists(a));
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  // Both the file and its folder must be open to their owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string dir = a.substr(0, a.rfind('/'));
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  {
    // The inner block destroys the writing stream before the file is opened for reading. ReadLine
    // drops the "\r\n" ending and still returns the last line, which has no ending at all.
    auto out = CreateFileStream(a, FileMode::Create);
    WriteLine(*out, "первая");
    out->WriteString("вторая\r\nlast");
  }
  auto in = CreateFileStream(a, FileMode::OpenRead);
  std::string line;
  std::vector<std::string> lines;
  while (ReadLine(*in, line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"первая", "вторая", "last"}));

  DeleteFileE(a);
  DeleteFileE(b);
  EXPECT_FALSE(FileExists(a));
  EXPECT_THROW(DeleteFileE(a), EError);
  EXPECT_THROW(CreateFileStream(a, FileMode::OpenRead), EFOpenError);
  EXPECT_THROW(GetTempFileName("../x"), EContractFailed);

  std::string tempPath;
  {
    // The file lives only as long as its stream, so the name is copied out of the block to check
    // that the file is gone.
    auto temp = CreateTempFileStream();
    tempPath = temp->FileName();
    temp->WriteString("data");
    EXPECT_EQ(temp->Size(), 4);
  }
  EXPECT_FALSE(FileExists(tempPath));
}

TEST(CoreFiles, ExclusiveFileInAFolderSkipsTakenNamesAndLinks) {
  const std::string folder = GetTempFileName("excl");
  // GetTempFileName creates the file, so it must be deleted before a folder can take the same
  // name.
  DeleteFileE(folder);
  ForceDirectories(folder);
  const std::string outside = GetTempFileName("outside");

  const std::string first = CreateExclusiveFileIn(folder, "r", ".rpt");
  EXPECT_EQ(first.substr(0, folder.size() + 1), folder + "/");
  EXPECT_TRUE(first.ends_with(".rpt"));
  struct stat st {};
  // lstat looks at the name itself, where stat would follow a link and report on its target.
  ASSERT_EQ(lstat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // The next number's name is taken by a link to a file outside: it is passed over and
  // the file the link points to stays as it was.
  const std::string stem = first.substr(0, first.rfind('_') + 1);
  // The name ends in "_", a number and the extension, and stoi stops at the dot: a first name
  // ending in "_7.rpt" puts the link at "_8.rpt". The check relies on the next call trying the
  // following number.
  const int number = std::stoi(first.substr(stem.size()));
  const std::string linked = stem + std::to_string(number + 1) + ".rpt";
  ASSERT_EQ(symlink(outside.c_str(), linked.c_str()), 0);
  const std::string second = CreateExclusiveFileIn(folder, "r", ".rpt");
  EXPECT_NE(second, first);
  EXPECT_NE(second, linked);
  ASSERT_EQ(lstat(linked.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);

  EXPECT_THROW(CreateExclusiveFileIn(folder + "/missing", "r"), EError);
  EXPECT_THROW(CreateExclusiveFileIn(folder, "a/b"), EContractFailed);
  for (const std::string& f : {first, second, linked, outside}) DeleteFileE(f);
  // rmdir only removes an empty folder, so the files go first.
  rmdir(folder.c_str());
}

TEST(CoreFiles, LocalDirsUnderTheRoot) {
  const std::string root = GetTempFileName("root");
  DeleteFileE(root);
  SetLocalDirRoot(root);
  const std::string dir = GetLocalDir("TEMP");
  EXPECT_EQ(dir, root + "/TEMP");
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(GetLocalDirName("APPDATA"), root + "/APPDATA");
  EXPECT_THROW(GetLocalDir(".."), EContractFailed);
  EXPECT_THROW(GetLocalDir("a/b"), EContractFailed);
  SetLocalDirRoot("");
  EXPECT_EQ(ProjectName(), "nax");
  rmdir(dir.c_str());
  rmdir(root.c_str());
}

// ELog writes the exception and marks it as logged, and the mark survives the throw, so
// LogExceptionIfNeed doesn't write it twice. Disabling is counted: after two disables, one enable
// still leaves the log off.
TEST(CoreLog, SinkExceptionLoggingAndFlags) {
  std::vector<std::string> lines;
  LogSink old = SetLogSink([&](const std::string& line) { lines.push_back(line); });
  LogPrintLn("строка");
  try {
    throw ELog(EError("отказ"));
  } catch (const EError& e) {
    EXPECT_TRUE(GetExceptionFlag(e, kExceptionFlagLogged));
    LogExceptionIfNeed(e);  // already logged: not again
  }
  DisableExceptionLog();
  DisableExceptionLog();
  EXPECT_FALSE(IsExceptionLog());
  LogExceptionIfNeed(EError("молча"));
  EnableExceptionLog();
  EXPECT_FALSE(IsExceptionLog());  // nested switches pair up
  EnableExceptionLog();
  EXPECT_TRUE(IsExceptionLog());
  LogExceptionIfNeed(std::runtime_error("std"));
  EError quiet("тихо");
  SetExceptionFlag(quiet, kExceptionFlagNeedLog, false);  // e.g. a cancelled request
  LogExceptionIfNeed(quiet);
  (void)ELog(EError("не писать"), false);
  // The sink holds a reference to the local vector, so the old one is restored before the test
  // ends.
  SetLogSink(old);
  // The exception met while the log was off, the one with its need-log flag cleared and the one
  // passed to ELog with false have left no line.
  EXPECT_EQ(lines, (std::vector<std::string>{"строка", "EError: отказ", "Exception: std"}));
  EXPECT_TRUE(EError("new").GetExceptionFlag(kExceptionFlagNeedLog));

  EError e("x");
  SetExceptionFlag(e, 3);
  EXPECT_TRUE(e.GetExceptionFlag(3));
  EXPECT_FALSE(GetExceptionFlag(e, 4));
  SetExceptionFlag(e, 3, false);
  EXPECT_FALSE(GetExceptionFlag(e, 3));
}

// A unit's hook in front of the previous one, as the server's statement context uses it.
TExceptionLogHook gPreviousHook = nullptr;
int gPreviousCalls = 0;
void CountingHook(const std::exception&) { ++gPreviousCalls; }
void ContextHook(const std::exception& e) {
  // Without a previous hook there is nothing to hand the exception to, so it is left unchanged.
  if (!gPreviousHook) return;
  SetExceptionFlag(e, 5);
  // The hook receives a const exception, but context can only be added to an EWException, so other
  // types are passed on as they are.
  if (auto* w = dynamic_cast<const EWException*>(&e))
    const_cast<EWException*>(w)->AddContext("при выполнении: SELECT 1");
  gPreviousHook(e);
}

// The hooks form a chain: ContextHook runs first, adds its line and calls CountingHook. Neither
// writes to the sink, yet both lines arrive, so the logging code itself writes the message and
// then the context added by the hook.
TEST(CoreLog, ExtendedLoggingHookAddsContextLines) {
  std::vector<std::string> lines;
  LogSink oldSink = SetLogSink([&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(GetExceptionLogHook(), &DefaultExceptionLogHook);
  TExceptionLogHook original = SetExceptionLogHook(&CountingHook);
  gPreviousHook = SetExceptionLogHook(&ContextHook);
  EXPECT_EQ(gPreviousHook, &CountingHook);
  EError e("сбой");
  LogExceptionIfNeed(e);
  SetExceptionLogHook(original);
  SetLogSink(oldSink);
  EXPECT_EQ(gPreviousCalls, 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"EError: сбой", "при выполнении: SELECT 1"}));
}

TEST(CoreInit, CountedInitializeAndFinalize) {
  // Something else in the process may already have initialized the core, so the last check
  // compares with this state instead of expecting false.
  const bool before = IsInitialized();
  Initialize();
  Initialize();
  EXPECT_TRUE(IsInitialized());
  Finalize();
  EXPECT_TRUE(IsInitialized());
  Finalize();
  EXPECT_EQ(IsInitialized(), before);
}

}  // namespace
}  // namespace core
